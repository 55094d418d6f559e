# The whole tree formatted as .clang-format says.
bash "$(dirname "$0")/../format-check.sh"
