# Each generator packs its own layout of the install tree.
if(CPACK_GENERATOR STREQUAL "DEB")
    set(CPACK_COMPONENTS_ALL system)
else()
    set(CPACK_COMPONENTS_ALL portable)
endif()
