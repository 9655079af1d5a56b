# Fails, naming the install step, when an npm package that package.json lists as a development
# dependency is not installed in node_modules. Run as: cmake -DSOURCE_DIR=<repository> -P <this>.
# The tests that read npm packages (JavaScript, end-to-end, renderer conformance) need it to pass.
file(READ ${SOURCE_DIR}/package.json manifest)
string(JSON count LENGTH "${manifest}" devDependencies)
set(missing "")
if(count GREATER 0)
    math(EXPR last "${count} - 1")
    foreach(index RANGE ${last})
        string(JSON package MEMBER "${manifest}" devDependencies ${index})
        if(NOT EXISTS ${SOURCE_DIR}/node_modules/${package}/package.json)
            list(APPEND missing ${package})
        endif()
    endforeach()
endif()
if(missing)
    list(JOIN missing ", " names)
    message(FATAL_ERROR "npm packages not installed: ${names}; "
                        "run scripts/install-deps to install the npm packages")
endif()
