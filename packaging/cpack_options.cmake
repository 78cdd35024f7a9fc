# Read by cpack before it builds the package. dpkg-shlibdeps finds libcurl4 in the links of the
# libcurl plugin and the helper; the options they set (the quick exit among them) need libcurl
# 7.87 or later, which its symbols cannot show, so shlibs.local names that version.
find_program(ADRIO_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(ADRIO_DPKG_SHLIBDEPS)
  set(SHLIBDEPS_EXECUTABLE "${ADRIO_DPKG_SHLIBDEPS};-L${CMAKE_CURRENT_LIST_DIR}/shlibs.local")
endif()
