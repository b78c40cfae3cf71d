# Makes what users get from a finished build, afresh in OUT: an install into
# OUT/destdir with prefix /usr, and the Debian package and the relocatable
# archive in OUT/packages.
#   cmake -DBUILD=<build> -DOUT=<folder> -P make_packages.cmake
file(REMOVE_RECURSE ${OUT})
execute_process(COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${OUT}/destdir
                        ${CMAKE_COMMAND} --install ${BUILD} --prefix /usr
                COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET)
execute_process(COMMAND ${CMAKE_CPACK_COMMAND} --config ${BUILD}/CPackConfig.cmake -B ${OUT}/packages
                COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET)
# CPack's staging copies are as big as the packages.
file(REMOVE_RECURSE ${OUT}/packages/_CPack_Packages)
