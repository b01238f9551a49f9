# Writes a man page made of gamekit's own help, so the two never disagree:
#   cmake -DTOOL=path/to/gamekit [-DGROUP=ini] -DOUT=gamekit-ini.1 -P man_page.cmake
# Without GROUP the page is gamekit(1), of the whole help.
if(GROUP)
    set(name "gamekit-${GROUP}")
    execute_process(COMMAND "${TOOL}" help "${GROUP}" OUTPUT_VARIABLE help RESULT_VARIABLE status)
else()
    set(name "gamekit")
    execute_process(COMMAND "${TOOL}" help OUTPUT_VARIABLE help RESULT_VARIABLE status)
endif()
execute_process(COMMAND "${TOOL}" --version OUTPUT_VARIABLE version
    OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE version_status)
if(NOT status EQUAL 0 OR NOT version_status EQUAL 0)
    message(FATAL_ERROR "${TOOL} gave no help for the man page ${name}")
endif()

if(GROUP)
    # The help's first line is "gamekit GROUP: what the group is for".
    string(REGEX MATCH "^gamekit [a-z]+: ([^\n]*)" first "${help}")
    set(summary "${CMAKE_MATCH_1}")
    string(FIND "${help}" "\n\n" end)
    math(EXPR end "${end} + 2")
    string(SUBSTRING "${help}" ${end} -1 help)
else()
    set(summary "the asset and desktop tool of the gamekit framework")
endif()

# roff: a backslash is written \e, and a line may not begin with a dot or an apostrophe.
string(REPLACE "\\" "\\e" help "${help}")
# (CMake's ^ would match again after each replacement: the text gets a line break in front.)
string(REGEX REPLACE "\n([.'])" "\n\\\\&\\1" help "\n${help}")
string(SUBSTRING "${help}" 1 -1 help)
string(REPLACE "-" "\\-" summary_roff "${summary}")
string(TOUPPER "${name}" title)

set(see_also "gamekit(1), gamekit-ini(1), gamekit-pack(1), gamekit-picture(1), gamekit-window(1)")
file(WRITE "${OUT}" ".TH ${title} 1 \"\" \"${version}\" \"gamekit manual\"
.SH NAME
${name} \\- ${summary_roff}
.SH DESCRIPTION
.nf
${help}.fi
.SH SEE ALSO
${see_also}
")
