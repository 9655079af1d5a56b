# Writes INPUT's text into OUTPUT as a raw string literal named NAME.
file(READ ${INPUT} content)
string(FIND "${content}" ")embed\"" clash)
if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${INPUT} holds the raw-string delimiter )embed\"")
endif()
file(WRITE ${OUTPUT}.tmp
     "// Generated from ${INPUT}; do not edit.\n#pragma once\n#include <string_view>\n"
     "inline constexpr std::string_view ${NAME} = R\"embed(${content})embed\";\n")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
