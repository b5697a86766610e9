# What is installed and packaged, in two components:
#   player  what a game's folder holds: the updater, its web-process extension, its default
#           skin, register-url-handler
#           (installed below veltrane/; CPack makes a tarball of it)
#   tools   the publisher's tools mkpatch and vrk (installed in bin/; CPack makes a Debian
#           package of them, its dependencies computed by dpkg-shlibdeps)
# scripts/package builds both packages.
install(TARGETS updater RUNTIME DESTINATION veltrane COMPONENT player)
if(TARGET veltrane-web-process)
    install(TARGETS veltrane-web-process LIBRARY DESTINATION veltrane/web-process COMPONENT player)
endif()
install(FILES ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/updater.skin.html
        DESTINATION veltrane COMPONENT player)
install(PROGRAMS ${PROJECT_SOURCE_DIR}/desktop/register-url-handler
        DESTINATION veltrane COMPONENT player)
install(TARGETS mkpatch vrk RUNTIME DESTINATION bin COMPONENT tools)

set(CPACK_PACKAGE_NAME veltrane)
set(CPACK_PACKAGE_VENDOR "Veltrane")
set(CPACK_PACKAGE_CONTACT "Veltrane developers <developers@veltrane.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "The Veltrane patcher and its publishing tools")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_COMPONENTS_ALL player tools)
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME veltrane-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION games)
set(CPACK_COMPONENT_TOOLS_DESCRIPTION
    "Publishing tools for the Veltrane patch server\n mkpatch makes signed patch sets from two copies of the installation; vrk lists, checks,\n extracts, creates and appends package archives.")
include(CPack)
