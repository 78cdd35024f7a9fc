# Read by cpack before it builds the package. dpkg-shlibdeps leaves libcurl4 out of the
# dependencies it finds: the package names it itself, with the version the program needs.
find_program(ADRIO_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(ADRIO_DPKG_SHLIBDEPS)
  set(SHLIBDEPS_EXECUTABLE "${ADRIO_DPKG_SHLIBDEPS};-xlibcurl4")
endif()
