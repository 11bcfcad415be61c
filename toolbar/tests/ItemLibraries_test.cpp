// The three installed item libraries through the fake player's loader: ids, attributes, the
// name protocol, exactly four exports, items created and ended inside their library, and the
// model rules seen from the player.
#include "ItemTestSupport.h"

#include "ToolbarAbi/CameraNameModel.h"
#include "platform/text.h"
#include "base/CResourceText.h"

#include <QAbstractButton>
#include <QPointer>
#include <gtest/gtest.h>

#include <cstdio>
#include <set>

namespace {

using fakeplayer::CItemLibrary;

// One row ties the id a library reports to its file name inside ItemFolder() and to the resource
// text its name must equal.
struct CShipped {
  int id;
  const char* file;
  int nameTextId;
};
// Several tests below repeat these ids as literals because their expectations differ per item, so
// a new row here does not extend them.
const CShipped kShipped[] = {
    {1, "ToolbarCameraName.so", 106040},
    {2, "ToolbarSnapshot.so", 106041},
    {8, "ToolbarSpeaker.so", 106045},
    {9, "ToolbarDigitalZoom.so", 106046},
};

TEST(ItemLibraries, TheLoaderFindsTheThreeInIdOrder) {
  std::vector<int> ids;
  for (const CItemLibrary& library : itemtest::Libraries()) ids.push_back(library.id);
  // Sorting alone would accept a repeated id, so the counts below rule that out for the listed
  // ids. A library with some other id in the folder does not fail this test.
  EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
  for (int id : {1, 2, 8, 9}) EXPECT_EQ(std::count(ids.begin(), ids.end(), id), 1) << id;
  for (const CShipped& shipped : kShipped) {
    const CItemLibrary* library = itemtest::Library(shipped.id);
    ASSERT_NE(library, nullptr) << shipped.file;
    EXPECT_EQ(library->path.filename(), shipped.file);
    ASSERT_TRUE(library->name && library->attribute && library->create);
    EXPECT_EQ(library->attribute(), 1);
  }
}

TEST(ItemLibraries, NameProtocol) {
  for (const CShipped& shipped : kShipped) {
    SCOPED_TRACE(shipped.file);
    const CItemLibrary* library = itemtest::Library(shipped.id);
    ASSERT_NE(library, nullptr);
    const std::u16string expected = platform::WideToUtf16(CResourceText::GetInstance()->GetText(shipped.nameTextId));
    // An expected text from a table that never loaded would prove nothing, so the load is asserted
    // before the names are compared.
    ASSERT_TRUE(CResourceText::GetInstance()->IsLoaded());
    EXPECT_EQ(library->Name(), expected);

    char16_t buffer[64];
    // The '#' filling makes every write visible: refused calls must leave all 64 units alone, and
    // the accepted one must stop right after its terminator.
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    EXPECT_EQ(library->name(buffer, nullptr), 0);  // no size
    EXPECT_EQ(library->name(nullptr, nullptr), 0);
    // A senseless start value shows that the size question overwrites what it is given instead of
    // reading it.
    int size = -5;
    EXPECT_NE(library->name(nullptr, &size), 0);  // the size question
    // Sizes count UTF-16 units including the terminator. For a name of 8 units the answer is 9; a
    // buffer size of 8 is then refused and left at 8, while 9 is accepted.
    EXPECT_EQ(size, int(expected.size()) + 1);
    int shortSize = size - 1;  // one short of the terminator
    EXPECT_EQ(library->name(buffer, &shortSize), 0);
    EXPECT_EQ(shortSize, size - 1);
    EXPECT_TRUE(std::all_of(std::begin(buffer), std::end(buffer), [](char16_t c) { return c == u'#'; }));
    int exact = size;
    EXPECT_NE(library->name(buffer, &exact), 0);
    EXPECT_EQ(std::u16string(buffer), expected);
    EXPECT_EQ(buffer[size - 1], u'\0');
    // This index stays inside the buffer only while a name has at most 62 units; a longer text
    // needs a larger array.
    EXPECT_EQ(buffer[size], u'#');  // nothing past the terminator
  }
}

TEST(ItemLibraries, EachExportsExactlyItsFourEntryPoints) {
  const std::set<std::string> four{"CreateToolbarItem", "GetToolbarItemAttribute", "GetToolbarItemID",
                                   "GetToolbarItemName"};
  for (const CShipped& shipped : kShipped) {
    // Only dynamic symbols that the module defines itself are listed, so what it imports from Qt
    // or the C++ runtime does not count as an export.
    const std::string command = "nm -D --defined-only '" + (itemtest::ItemFolder() / shipped.file).string() + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> symbols;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
      char address[64], type[8], name[400];
      // Each width is one less than its array to leave room for the terminator. Lines without all
      // three fields are skipped.
      if (std::sscanf(line, "%63s %7s %399s", address, type, name) == 3) symbols.insert(name);
    }
    // The exit status tells a failed nm run apart from a library whose symbols are wrong.
    EXPECT_EQ(::pclose(pipe), 0);
    EXPECT_EQ(symbols, four) << shipped.file;  // no type information, no tables, no core copy
  }
}

// Each test gets a fresh parent widget. Item windows are its children, so any still there go with
// it when the fixture ends.
class ItemObjects : public testing::Test {
 protected:
  QWidget bar;
};

TEST_F(ItemObjects, CreateAndDestroyRunInsideTheLibrary) {
  const struct {
    int id;
    const char* module;
  } cases[] = {{1, "ToolbarCameraName"}, {2, "ToolbarSnapshot"}, {8, "ToolbarSpeaker"}, {9, "ToolbarDigitalZoom"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.module);
    const CItemLibrary* library = itemtest::Library(c.id);
    ASSERT_NE(library, nullptr);
    // The live count is compared with its value at the start, so items left over from elsewhere in
    // the process do not disturb the check.
    const int before = itemtest::LiveItems(c.module);
    // The widget total would reveal a window that a refused create() had built and left behind.
    const qsizetype widgets = QApplication::allWidgets().size();
    EXPECT_EQ(library->create(nullptr, 0), nullptr);  // no parent to hold the window
    EXPECT_EQ(itemtest::LiveItems(c.module), before);
    EXPECT_EQ(QApplication::allWidgets().size(), widgets);

    ICameraToolbarItem* item = library->create(&bar, 0);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(itemtest::LiveItems(c.module), before + 1);
    EXPECT_EQ(item->GetID(), c.id);
    EXPECT_EQ(item->Reserved(1, 2, 3), 1);
    // QPointer turns null when the widget is deleted. No event loop runs before the check, so
    // Destroy() must delete the window at once, not through deleteLater().
    QPointer<QWidget> window = item->GetWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->parentWidget(), &bar);
    item->Destroy();
    EXPECT_TRUE(window.isNull());
    EXPECT_EQ(itemtest::LiveItems(c.module), before);
  }
}

TEST_F(ItemObjects, SizesOfTheCompactAndTheWideForm) {
  const struct {
    int id;
    // Equal minimum and maximum mean a fixed size; only item 1 may stretch, from 96 to 32000 wide
    // at a fixed height of 28.
    QSize minimum, maximum;
  } cases[] = {{1, {96, 28}, {32000, 28}}, {2, {28, 28}, {28, 28}}, {8, {28, 28}, {28, 28}}, {9, {28, 28}, {28, 28}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    ICameraToolbarItem* item = itemtest::Library(c.id)->create(&bar, 0);
    ASSERT_NE(item, nullptr);
    QWidget* window = item->GetWindow();
    EXPECT_EQ(window->minimumSize(), c.minimum);
    EXPECT_EQ(window->maximumSize(), c.maximum);
    EXPECT_EQ(item->SetState(1), 1);  // into the overflow pop-up
    EXPECT_EQ(window->minimumSize(), QSize(128, 28));
    EXPECT_EQ(window->maximumSize(), QSize(128, 28));
    // An unknown state returns 0 but still brings back the compact form: item 1 goes from 96 to
    // 128 and back to 96 wide.
    EXPECT_EQ(item->SetState(7), 0);
    EXPECT_EQ(window->minimumSize(), c.minimum);
    item->Destroy();
  }
}

TEST_F(ItemObjects, GetWindowIsNullOnceTheParentDestroyedIt) {
  for (int id : {1, 2, 8, 9}) {
    auto* parent = new QWidget;
    ICameraToolbarItem* item = itemtest::Library(id)->create(parent, 0);
    ASSERT_NE(item, nullptr);
    // Deleting the parent takes the window along but not the item, which must still accept calls
    // and be ended by Destroy().
    delete parent;
    EXPECT_EQ(item->GetWindow(), nullptr) << id;
    if (IToolbarItemModel* model = item->GetModel()) {
      model->SetEnabled(1);  // tells no dead window
      model->SetState(1);
    }
    item->SetState(1);
    item->Destroy();
  }
}

// The player's side of a model's notifications.
struct CHostListener : IToolbarItemModel::IListener {
  // Both callbacks write to one list, so a comparison also checks the order between state and
  // enabled changes.
  std::vector<std::string> log;
  void OnStateChanged(int state) override { log.push_back("state " + std::to_string(state)); }
  void OnEnabledChanged(int enabled) override { log.push_back("enabled " + std::to_string(enabled)); }
};

TEST_F(ItemObjects, ModelRules) {
  // Item 9 is left out because it has no model, as checked after the loop.
  for (int id : {1, 2, 8}) {
    SCOPED_TRACE(id);
    ICameraToolbarItem* item = itemtest::Library(id)->create(&bar, 0);
    ASSERT_NE(item, nullptr);
    IToolbarItemModel* model = item->GetModel();
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->m_hostListener, nullptr);
    EXPECT_EQ(model->GetState(), 0);
    EXPECT_EQ(model->IsEnabled(), 0);
    EXPECT_EQ(model->m_window, item->GetWindow());
    CHostListener host;
    model->AddListener(&host);
    model->SetEnabled(1);
    // Repeating a value is not a change, so the log holds a single "enabled 1".
    model->SetEnabled(1);
    model->SetState(0);  // released already: nobody hears of it
    EXPECT_EQ(host.log, (std::vector<std::string>{"enabled 1"}));
    model->SetState(1);
    model->SetState(0);
    EXPECT_EQ(host.log, (std::vector<std::string>{"enabled 1", "state 1", "state 0"}));
    // The listener lives on the stack of this pass and is taken off before it goes out of scope.
    model->RemoveListener(&host);
    item->Destroy();
  }
  ICameraToolbarItem* zoom = itemtest::Library(9)->create(&bar, 0);
  ASSERT_NE(zoom, nullptr);
  EXPECT_EQ(zoom->GetModel(), nullptr);
  // The cast works only if the type information in the library matches the test's own, although
  // the library exports none of it.
  EXPECT_NE(dynamic_cast<CDigitalZoomItem*>(zoom), nullptr);  // type identity across the boundary
  zoom->Destroy();
  ICameraToolbarItem* name = itemtest::Library(1)->create(&bar, 0);
  EXPECT_NE(dynamic_cast<CCameraNameModel*>(name->GetModel()), nullptr);
  // The counter-check: the same cast must fail for an item of another type.
  EXPECT_EQ(dynamic_cast<CDigitalZoomItem*>(name), nullptr);
  name->Destroy();
}

TEST_F(ItemObjects, SpeakerButtonTogglesTheModel) {
  ICameraToolbarItem* item = itemtest::Library(8)->create(&bar, 0);
  ASSERT_NE(item, nullptr);
  auto* button = item->GetWindow()->findChild<QAbstractButton*>("1024");
  ASSERT_NE(button, nullptr);
  EXPECT_FALSE(button->isEnabled());
  // Qt ignores click() on a disabled button, so the model has to be enabled before the clicks
  // below can do anything.
  item->GetModel()->SetEnabled(1);
  EXPECT_TRUE(button->isEnabled());
  fakeplayer::CFakeHost host;  // no sound server in tests: pressing stays silent
  item->GetModel()->m_hostListener = &host.modelListener;
  item->SetPlayExtension(&host);
  button->click();
  EXPECT_EQ(item->GetModel()->GetState(), 1);
  button->click();
  EXPECT_EQ(item->GetModel()->GetState(), 0);
  // This click presses the button again, so that the release comes from the model and not from a
  // second click.
  button->click();
  item->GetModel()->SetState(0);  // the player's release when playback stops
  EXPECT_EQ(item->GetModel()->GetState(), 0);
  item->Destroy();
}

TEST_F(ItemObjects, SnapshotButtonFollowsTheModel) {
  ICameraToolbarItem* item = itemtest::Library(2)->create(&bar, 0);
  ASSERT_NE(item, nullptr);
  auto* button = item->GetWindow()->findChild<QAbstractButton*>("1024");
  ASSERT_NE(button, nullptr);
  // A margin of 2 on each side centres the button in the 28 by 28 window: 2 + 24 + 2.
  EXPECT_EQ(button->geometry(), QRect(2, 2, 24, 24));
  EXPECT_FALSE(button->isEnabled());  // until a monitor is coupled
  item->GetModel()->SetEnabled(1);
  EXPECT_TRUE(button->isEnabled());

  // Without a monitor a click only presses and releases the model.
  CHostListener host;
  item->GetModel()->AddListener(&host);
  button->click();
  // Both entries are there as soon as click() returns, so press and release happen within the one
  // call.
  EXPECT_EQ(host.log, (std::vector<std::string>{"state 1", "state 0"}));
  item->GetModel()->RemoveListener(&host);
  item->Destroy();
}

}  // namespace
