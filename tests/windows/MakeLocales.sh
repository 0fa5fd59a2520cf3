#!/bin/sh
# MakeLocales.sh DIR NAME...: makes the Linux locales NAME (LANGUAGE_TERRITORY.CHARSET, as
# ru_RU.CP1251) in DIR with localedef, for programs run with LOCPATH=DIR. Wine takes a
# program's ANSI code page from its locale: the Windows tests run kestrival.exe in code
# pages of their choosing without locales of the system's own.
set -eu
if [ $# -lt 2 ]; then
    echo "usage: $0 DIR NAME..." >&2
    exit 2
fi
dir=$1
shift
mkdir -p "$dir"
for name in "$@"; do
    [ -e "$dir/$name/LC_CTYPE" ] && continue
    language=${name%%.*}
    charset=${name#*.}
    case $charset in
        SJIS) charmap=SHIFT_JIS ;;
        *) charmap=$charset ;;
    esac
    # Shift JIS is not ASCII compatible for glibc (0x5C is the yen sign): the locale is made
    # all the same, as Wine reads it.
    localedef --no-warnings=ascii -i "$language" -f "$charmap" "$dir/$name" || {
        echo "$0: localedef could not make the locale $name (charmap $charmap) in $dir" >&2
        exit 1
    }
done
