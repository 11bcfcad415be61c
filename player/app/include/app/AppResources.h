// The program's own resources: its name (string 116), its icon (116) and the menu band's
// title image ("MAINMENU" 204), kept in the program's Qt resource file.
#pragma once

#include <QIcon>
#include <QImage>
#include <QString>

namespace app {

inline constexpr int kIdProgram = 116;
inline constexpr int kIdTitleImage = 204;

// String resource 116.
QString ProgramName();
QIcon ProgramIcon();
// A null image when there is no such resource.
QImage LoadAppImage(const QString& type, int id);

}  // namespace app
