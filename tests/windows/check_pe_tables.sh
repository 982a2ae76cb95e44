#!/bin/bash
# Reads the import and export tables of a Windows build and fails on any
# difference from what the users' host library provides: the program imports
# exactly the nine functions from BASSASIO.dll by their plain names, the
# stand-in exports exactly those, and none of them, nor the viewer and the
# runner that ship beside the program, needs a compiler runtime DLL; the
# 32-bit program is large-address-aware.
#   check_pe_tables.sh OBJDUMP BUILD_FOLDER
set -uo pipefail
objdump=$1
folder=$2
expected="BASS_ASIO_ChannelEnable
BASS_ASIO_ChannelGetFormat
BASS_ASIO_ChannelGetInfo
BASS_ASIO_ControlPanel
BASS_ASIO_Free
BASS_ASIO_GetDeviceInfo
BASS_ASIO_Init
BASS_ASIO_Start
BASS_ASIO_Stop"
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

for file in asioloop.exe BASSASIO.dll asioloop-view.exe asioloop-repeat.exe; do
    [ -f "$folder/$file" ] || { fail "$folder/$file is missing"; continue; }
    tables=$("$objdump" -p "$folder/$file") || { fail "$objdump cannot read $file"; continue; }
    # Only system DLLs, and the program also BASSASIO.dll.
    while read -r dll; do
        case ${dll,,} in
        kernel32.dll | msvcrt.dll) ;;
        bassasio.dll) [ "$file" = asioloop.exe ] || fail "$file imports $dll" ;;
        *) fail "$file depends on $dll" ;;
        esac
    done < <(sed -n 's/^\s*DLL Name: //p' <<<"$tables")

    case $file in *.exe)
        grep -q 'Subsystem.*(Windows CUI)' <<<"$tables" || fail "$file is not a console program" ;;
    esac
    if [ "$file" = asioloop.exe ]; then
        # A 32-bit program gets 4 GB of addresses on 64-bit Windows only
        # when it says it can use them (64-bit programs always can).
        if grep -q '^[[:space:]]*32 bit words' <<<"$tables"; then
            grep -q '^[[:space:]]*large address aware' <<<"$tables" || fail "$file is not large-address-aware"
        fi
        imports=$(sed -n '/DLL Name: BASSASIO.dll/,/^$/p' <<<"$tables" |
            awk 'NR > 2 && NF >= 3 { print $3 }' | sort -u)
        [ "$imports" = "$expected" ] || fail "$file imports from BASSASIO.dll:"$'\n'"$imports"
    elif [ "$file" = BASSASIO.dll ]; then
        exports=$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$tables" |
            awk '/^[[:space:]]*\[ *[0-9]+\]/ && NF >= 3 { print $3 }' | sort)
        [ "$exports" = "$expected" ] || fail "$file exports:"$'\n'"$exports"
    fi
done

if [ "$failures" -gt 0 ]; then
    echo "$failures problem(s) in $folder"
    exit 1
fi
echo "$folder: asioloop.exe imports the nine functions by plain name; BASSASIO.dll exports exactly them;" \
    "the viewer and the runner need system DLLs only"
