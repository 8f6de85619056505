# Installation directories (GNUInstallDirs). On Debian and its derivatives the
# libraries go to the multiarch directory (lib/x86_64-linux-gnu) whatever the
# prefix: the packages' prefix /usr takes them there, and /usr/local takes them
# where the dynamic linker and pkg-config of the system look as well.
if(NOT DEFINED CMAKE_INSTALL_LIBDIR AND CMAKE_LIBRARY_ARCHITECTURE AND EXISTS /etc/debian_version)
  set(CMAKE_INSTALL_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE} CACHE PATH "Object code libraries (lib)")
endif()
include(GNUInstallDirs)
