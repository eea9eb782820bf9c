# cmake -DNAME=<resource name> -DINPUT=<file> -DOUTPUT=<.cpp> -DTEMPLATE=<resource.cpp.in> -P EmbedResource.cmake
# The build-time counterpart of add_text_resource, for a resource that the build itself makes.
file(READ "${INPUT}" RESOURCE_TEXT)
string(FIND "${RESOURCE_TEXT}" ")res\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} contains the raw string terminator )res\"")
endif()
set(RESOURCE_NAME "${NAME}")
configure_file("${TEMPLATE}" "${OUTPUT}" @ONLY)
