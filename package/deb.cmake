# SPDX-License-Identifier: MIT
# The Debian package, made by CPack's DEB generator (`./build.sh package`, or
# `cpack` in a configured build folder): whatever `cmake --install` installs,
# under /usr, with the shared libraries' packages as dependencies and TeX's
# file database refreshed where TeX is installed.
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
# Debian's TeX takes its configuration from /etc/texmf/texmf.d (update-texmf):
# there the package lets TeX run quorva-tex under restricted shell escape.
# Outside the installation prefix, so only the package installs it (CPack's
# list below), or `cmake --install BUILD --component debian-texmf'.
install(FILES ${PROJECT_SOURCE_DIR}/package/80quorva.cnf DESTINATION /etc/texmf/texmf.d
        COMPONENT debian-texmf EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorva)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Everything `cmake --install' installs, and the TeX configuration above.
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};ALL;/"
    "${PROJECT_BINARY_DIR};${PROJECT_NAME};debian-texmf;/")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_VENDOR "the quorva authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "typesets SDL (ITU-T Z.100) text for LaTeX")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "quorva is a filter that reads the textual notation of SDL on standard\n"
    "input and writes the body of a LaTeX tabbing environment: the input's\n"
    "indentation and columns kept, keywords in bold, LaTeX's special\n"
    "characters escaped, lines numbered on request. The package also holds\n"
    "the LaTeX style quorva.sty that sets the output in pdfLaTeX, LuaLaTeX\n"
    "and XeLaTeX, its manual (texdoc quorva), an rc file for latexmk, and\n"
    "quorva-tex, the filter as TeX may run it under restricted shell\n"
    "escape (listed in TeX's shell_escape_commands by the package).")
string(JOIN "" CPACK_DEBIAN_PACKAGE_DESCRIPTION ${CPACK_DEBIAN_PACKAGE_DESCRIPTION})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "the quorva authors" CACHE STRING
    "The Maintainer field of the Debian package")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION tex)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The filter runs without TeX; the style needs LaTeX, so TeX is recommended,
# never a dependency. Under pdfLaTeX the style sets its listings in Latin Modern's T1 fonts
# (lmodern): without them TeX makes bitmap fonts of Computer Modern instead.
# The Unicode engines and latexmk are the user's choice.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "texlive-latex-base, lmodern")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "latexmk, texlive-luatex, texlive-xetex")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/package/postinst
    ${PROJECT_SOURCE_DIR}/package/postrm ${PROJECT_SOURCE_DIR}/package/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
