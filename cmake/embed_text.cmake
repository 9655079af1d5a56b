# embed_text(target input output name): compiles a text file into `target` as
#   inline constexpr std::string_view <name> = ...;
# in the header `output`, regenerated whenever the input changes.
function(embed_text target input output name)
    add_custom_command(
        OUTPUT ${output}
        COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${output} -DNAME=${name}
                -P ${PROJECT_SOURCE_DIR}/cmake/embed_text_run.cmake
        DEPENDS ${input} ${PROJECT_SOURCE_DIR}/cmake/embed_text_run.cmake
        VERBATIM)
    get_filename_component(stem ${output} NAME_WE)
    add_custom_target(${target}_${stem} DEPENDS ${output})
    add_dependencies(${target} ${target}_${stem})
endfunction()
