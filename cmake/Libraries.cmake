# Outside libraries, each found once as one imported target that modules link.
#   Kestra::FFmpeg     libavcodec, libavformat, libavutil, libswscale, libpostproc
#   Kestra::SwResample libswresample (the sound output's rate conversion)
#   Kestra::Jpeg       libjpeg (libjpeg-turbo's libjpeg API)
#   Kestra::TurboJpeg  libturbojpeg
#   Kestra::Spandsp    spandsp (a test peer)
find_package(PkgConfig REQUIRED)

function(kestra_import_pkg target)
  string(REPLACE "::" "_" prefix ${target})
  pkg_check_modules(${prefix} REQUIRED IMPORTED_TARGET GLOBAL ${ARGN})
  add_library(${target} ALIAS PkgConfig::${prefix})
endfunction()

kestra_import_pkg(Kestra::FFmpeg libavcodec libavformat libavutil libswscale libpostproc)
kestra_import_pkg(Kestra::SwResample libswresample libavutil)
kestra_import_pkg(Kestra::Jpeg libjpeg)
kestra_import_pkg(Kestra::TurboJpeg libturbojpeg)
kestra_import_pkg(Kestra::Spandsp spandsp)
