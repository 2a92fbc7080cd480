# SPDX-License-Identifier: MIT
# The Debian package, made by CPack's DEB generator (`./build.sh package`, or
# `cpack` in a configured build folder): whatever `cmake --install` installs,
# under /usr, with the shared libraries' packages as dependencies and TeX's
# file database refreshed where TeX is installed.
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
# TeX's configuration is left as TeX Live and the administrator have it: the
# one line that lets TeX run quorva-tex under restricted shell escape is the
# administrator's to add (man quorva-tex).

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorva)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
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
    "escape, reading and writing only where TeX itself may (TeX's list of\n"
    "allowed commands is left to the administrator: man quorva-tex).")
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
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/package/preinst
    ${PROJECT_SOURCE_DIR}/package/postinst ${PROJECT_SOURCE_DIR}/package/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
