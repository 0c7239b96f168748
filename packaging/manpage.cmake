# SPDX-License-Identifier: MIT
# Writes the manual page metrilo.1 from the program's own --help, so that the page names the
# options the program really takes. Run as a script:
#   cmake -DPROGRAM=<metrilo> -DOUTPUT=<metrilo.1> -DVERSION=<x.y.z.w> -DDATE=<yyyy-mm-dd>
#         -P manpage.cmake
foreach(variable IN ITEMS PROGRAM OUTPUT VERSION DATE)
    if(NOT DEFINED ${variable})
        message(FATAL_ERROR "manpage.cmake needs -D${variable}=...")
    endif()
endforeach()

# --help needs no display: the program prints it without making its window. A sanitizer
# build's leak report at exit has nothing to do with the page.
set(ENV{ASAN_OPTIONS} "detect_leaks=0")
execute_process(COMMAND "${PROGRAM}" --help
    OUTPUT_VARIABLE help RESULT_VARIABLE result ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} --help failed (${result}): ${errors}")
endif()

# Text safe for roff: backslashes and minus signs escaped, no line starting a request.
function(roff_text out text)
    string(REPLACE "\\" "\\e" text "${text}")
    string(REPLACE "-" "\\-" text "${text}")
    string(REGEX REPLACE "^([.'])" "\\\\&\\1" text "${text}")
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

string(REPLACE ";" "\\;" help "${help}")
string(REPLACE "\n" ";" lines "${help}")
# The --help text is the one source: its usage lines make the synopsis, its first sections the
# options (one subsection per mode), "Keys in the window" the keys and "Exit status" the exit
# status.
set(synopsis "")
set(description "")
set(section "")
set(options "")
set(keys "")
set(status "")
set(entries "")
macro(close_section)
    if(section STREQUAL "Exit status")
        string(APPEND status "${entries}")
    elseif(section STREQUAL "Keys in the window")
        string(APPEND keys "${entries}")
    elseif(NOT section STREQUAL "")
        string(APPEND options ".SS ${section}\n${entries}")
    endif()
    set(entries "")
endmacro()
set(inUsage FALSE)
foreach(line IN LISTS lines)
    if(line MATCHES "^Usage: (.*)$")
        roff_text(text "${CMAKE_MATCH_1}")
        string(APPEND synopsis "${text}\n")
        set(inUsage TRUE)
    elseif(inUsage AND line MATCHES "^       +([^ ].*)$")
        roff_text(text "${CMAKE_MATCH_1}")
        if(line MATCHES "^       metrilo ")
            string(APPEND synopsis ".br\n${text}\n")
        else()
            string(APPEND synopsis "${text}\n")
        endif()
    elseif(line MATCHES "^([A-Z][A-Za-z ]+):$")
        set(inUsage FALSE)
        close_section()
        set(section "${CMAKE_MATCH_1}")
    elseif(section STREQUAL "" AND NOT line STREQUAL "")
        set(inUsage FALSE)
        roff_text(text "${line}")
        string(APPEND description "${text}\n")
    elseif(line MATCHES "^  ([^ ].*[^ ]|[^ ])  +([^ ].*)$")
        # "  -h, --help     Show ...": one entry; the option names in bold.
        roff_text(names "${CMAKE_MATCH_1}")
        roff_text(text "${CMAKE_MATCH_2}")
        string(REGEX REPLACE "(\\\\-[^ ,]+)" "\\\\fB\\1\\\\fR" names "${names}")
        string(APPEND entries ".TP\n${names}\n${text}\n")
    elseif(line MATCHES "^   +([^ ].*)$")
        # A description that goes on under its entry.
        roff_text(text "${CMAKE_MATCH_1}")
        string(APPEND entries "${text}\n")
    endif()
endforeach()
close_section()
foreach(part IN ITEMS synopsis options keys status)
    if(${part} STREQUAL "")
        message(FATAL_ERROR "No ${part} found in the output of ${PROGRAM} --help:\n${help}")
    endif()
endforeach()

file(WRITE "${OUTPUT}" ".\\\" SPDX-License-Identifier: MIT
.\\\" Made from metrilo --help at build time by packaging/manpage.cmake.
.TH METRILO 1 \"${DATE}\" \"Metrilo ${VERSION}\" \"User Commands\"
.SH NAME
metrilo \\- tempo calculator with tap tempo, metronome and loop BPM
.SH SYNOPSIS
.nh
.ad l
${synopsis}.ad
.hy
.SH DESCRIPTION
${description}.PP
One fixed\\-size window answers the everyday tempo questions and recomputes every result as
you type: the tempo of a sample of a given length and its length at a tempo, the time
stretch in percent, how long a song of so many measures and one note value last, a beat
counter for a tapped tempo and a metronome that flashes and clicks. It reads the duration of
a wave file and the exact tempo and measure count of an audio loop, which it also does
without a window for whole sample libraries (\\fB\\-\\-analyze\\fR).
Numbers use the desktop's decimal separator.
.PP
F1 shows help on the control under the focus; the window's context menu (a right click,
Shift+F10 or the Menu key) opens the help window and the other commands. Everything can be
done from the keyboard. With the Orca screen reader, each tap's tempo, a tempo typed with F2,
the metronome and Link switched on or off (with the number of peers) and a pulse's new level
are spoken wherever the focus is; the delay table reads each cell with its note value.
.SH OPTIONS
${options}.SH JSON OUTPUT
With \\fB\\-\\-json\\fR each answer is one JSON object on a line of its own (JSON Lines).
Numbers are written with a point.
.SS \\-\\-analyze
.TP
.B file
The file's name as given or found; when it is not valid UTF\\-8,
.B file_bytes
holds its bytes in Base64.
.TP
.B seconds
Length of the decoded audio, in seconds.
.TP
.B bpm
Tempo in quarter notes per minute, exact from the length of the music when it holds whole
measures.
.TP
.B measures
Whole measures of the signature in the music (0 when the length holds none).
.TP
.B signature\\fR, \\fBbeats
The signature used (\\fB\\-\\-signature\\fR) and its quarter beats per measure.
.TP
.B confidence
How clearly the tempo stands out, from 0 to 1.
.TP
.B whole_measures
Whether the music holds whole measures, so that the tempo is exact.
.TP
.B beat_count
Beats of the tempo in the music.
.TP
.B start\\fR, \\fBend
Where the music starts and its last beat ends, in seconds from the file's start; given only
when that is not the whole file.
.TP
.B excerpt
True when only part of a long file was heard.
.TP
.B alternatives
Other readings at twice, half, three halves and two thirds the tempo: each with
.BR bpm ,
.BR measures ,
.B beat_count\\fR, \\fBscore
(0 to 1) and
.B relation
(\\(dqdouble\\(dq, \\(dqhalf\\(dq, \\(dqthree halves\\(dq, \\(dqtwo thirds\\(dq).
.TP
.B truncated\\fR, \\fBdeclared_seconds
The file is shorter than its header says (the declared length, in seconds).
.TP
.B error
Why the file gave no tempo, a sentence naming the file.
.SS \\-\\-delays
.TP
.B note
The note value, \\(lq1/1\\(rq to \\(lq1/64\\(rq.
.TP
.B kind
straight, dotted, triplet, double\\-dotted or quintuplet, in this order.
.TP
.B ms
Length in milliseconds.
.TP
.B samples
Length in whole samples at the rate (\\fB\\-\\-rate\\fR, in Hz).
.TP
.B hz
The note's rate, in hertz.
.SH KEYS
${keys}.SH FILES
.TP
.I ~/.config/Brellix/Metrilo.ini
The window's options from its menu, written when the window closes (under
\\fB$XDG_CONFIG_HOME\\fR when set).
.TP
.I /usr/share/metrilo/metrilo.hlp
The help topics.
.SH EXIT STATUS
${status}.SH EXAMPLES
A folder of loops to JSON, then their names, tempos and measures as a table with
.BR jq (1):
.PP
.RS
.nf
metrilo \\-\\-analyze \\-\\-json ~/Loops > loops.jsonl
jq \\-r \\(aqselect(.bpm) | [.file, .bpm, .measures] | @tsv\\(aq loops.jsonl
.fi
.RE
.PP
The files that
.BR find (1)
finds, one name a line (or with \\fB\\-print0\\fR and \\fB\\-0\\fR, for any name):
.PP
.RS
.nf
find ~/Loops \\-name \\(aq*.wav\\(aq | metrilo \\-\\-analyze \\-\\-files\\-from \\-
find ~/Loops \\-name \\(aq*.wav\\(aq \\-print0 | metrilo \\-\\-analyze \\-\\-files\\-from \\- \\-0
.fi
.RE
.PP
A click track in 7/8, grouped 2+2+3, at 100 quarter notes per minute, 16 measures after a
count\\-in of one measure:
.PP
.RS
.nf
metrilo \\-\\-click\\-track click78.wav \\-\\-bpm 100 \\-\\-signature 7/8 \\e
        \\-\\-pattern 2+2+3 \\-\\-count\\-in 1 \\-\\-measures 16
.fi
.RE
.PP
The delay table at 128 BPM with samples at 48 kHz, and the eighths alone:
.PP
.RS
.nf
metrilo \\-\\-delays 128 \\-\\-rate 48000
metrilo \\-\\-delays 128 \\-\\-json | jq \\-c \\(aqselect(.note == \\(dq1/8\\(dq)\\(aq
.fi
.RE
.SH SEE ALSO
.BR find (1),
.BR jq (1),
.BR orca (1),
.BR sox (1)
")
