# Writes a man page made of gamekit's own help, so the two never disagree:
#   cmake -DTOOL=path/to/gamekit [-DGROUP=ini] -DOUT=gamekit-ini.1 -P man_page.cmake
# Without GROUP the page is gamekit(1), of the whole tool. The tool writes the sections from
# SYNOPSIS on (`gamekit help --man [GROUP]`, lines "@SH NAME" between them); here they become
# roff.
if(GROUP)
    set(name "gamekit-${GROUP}")
    execute_process(COMMAND "${TOOL}" help "${GROUP}" OUTPUT_VARIABLE help RESULT_VARIABLE status)
    execute_process(COMMAND "${TOOL}" help --man "${GROUP}" OUTPUT_VARIABLE manual
        RESULT_VARIABLE manual_status)
else()
    set(name "gamekit")
    set(status 0)
    execute_process(COMMAND "${TOOL}" help --man OUTPUT_VARIABLE manual
        RESULT_VARIABLE manual_status)
endif()
execute_process(COMMAND "${TOOL}" --version OUTPUT_VARIABLE version
    OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE version_status)
if(NOT status EQUAL 0 OR NOT manual_status EQUAL 0 OR NOT version_status EQUAL 0)
    message(FATAL_ERROR "${TOOL} gave no help for the man page ${name}")
endif()

if(GROUP)
    # The help's first line is "gamekit GROUP: what the group is for".
    string(REGEX MATCH "^gamekit [a-z]+: ([^\n]*)" first "${help}")
    set(summary "${CMAKE_MATCH_1}")
else()
    set(summary "the asset and desktop tool of the gamekit framework")
endif()

# roff: a backslash is written \e, a minus sign \- (a plain one may print as a hyphen, which
# no shell takes for an option's), and a line may not begin with a dot or an apostrophe.
string(REPLACE "\\" "\\e" manual "${manual}")
string(REPLACE "-" "\\-" manual "${manual}")
# (CMake's ^ would match again after each replacement: the text gets a line break in front.)
string(REGEX REPLACE "\n([.'])" "\n\\\\&\\1" manual "\n${manual}")
# Each section's lines stand as the tool wrote them.
string(REGEX REPLACE "\n@SH ([A-Z ]+)\n" "\n.fi\n.SH \\1\n.nf\n" manual "${manual}")
string(REGEX REPLACE "^\n\\.fi\n" "" manual "${manual}")
string(REPLACE "-" "\\-" summary_roff "${summary}")
string(TOUPPER "${name}" title)

set(see_also "gamekit(1), gamekit-ini(1), gamekit-pack(1), gamekit-picture(1), gamekit-window(1)")
file(WRITE "${OUT}" ".TH ${title} 1 \"\" \"${version}\" \"gamekit manual\"
.SH NAME
${name} \\- ${summary_roff}
${manual}.fi
.SH SEE ALSO
${see_also}
")
