# SPDX-License-Identifier: MIT
# cmake -DSRC=<pages> -DAGENT=<agent.js> -DOUT=<dir> -P hosted_pages.cmake
#
# Copies the product's pages to OUT and adds the test agent to index.html,
# list.html, onboarding.html and settings.html, so that a test build of the
# host runs the real widget, timers list, first-run and live controls pages
# and lets the test script them
# (see tests/host/control.js).
file(MAKE_DIRECTORY ${OUT})
file(GLOB files ${SRC}/*)
foreach(f ${files})
  get_filename_component(name ${f} NAME)
  if(name STREQUAL "index.html" OR name STREQUAL "list.html" OR name STREQUAL "onboarding.html"
     OR name STREQUAL "settings.html")
    file(READ ${f} text)
    string(REPLACE "</body>" "<script src=\"agent.js\" defer></script>\n</body>" text "${text}")
    file(WRITE ${OUT}/${name} "${text}")
  else()
    configure_file(${f} ${OUT}/${name} COPYONLY)
  endif()
endforeach()
configure_file(${AGENT} ${OUT}/agent.js COPYONLY)
