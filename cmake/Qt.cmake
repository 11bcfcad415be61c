# Qt 6, found once for the whole tree. Only the player, the tool-bar items and their tests link
# it; plug-ins and the core never do. A later library that needs another component adds it to
# this list.
find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets PrintSupport Test Multimedia)
