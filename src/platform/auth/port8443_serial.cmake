# Runs at ctest time after the discovered cases are registered: cases named
# Port8443* bind the real callback port and so run alone.
foreach(name IN LISTS tarv_auth_test_TESTS)
  if(name MATCHES "^Port8443")
    set_tests_properties("${name}" PROPERTIES RUN_SERIAL TRUE RESOURCE_LOCK port8443)
  endif()
endforeach()
