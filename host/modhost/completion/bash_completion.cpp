#include "modhost/completion/bash_completion.h"

#include <sstream>
#include <vector>

namespace {

struct CommandWords {
    std::string name;
    std::vector<std::string> flags;   // options without a value
    std::vector<std::string> valued;  // options that take one
};

std::vector<std::string> optionNames(const CLI::Option& option) {
    std::vector<std::string> names;
    for (const std::string& name : option.get_lnames()) names.push_back("--" + name);
    for (const std::string& name : option.get_snames()) names.push_back("-" + name);
    return names;
}

CommandWords wordsOf(const CLI::App& command) {
    CommandWords words{command.get_name(), {}, {}};
    for (const CLI::Option* option : command.get_options()) {
        if (option->get_positional() && option->get_lnames().empty() && option->get_snames().empty()) continue;
        auto& into = option->get_expected_min() == 0 ? words.flags : words.valued;
        for (const std::string& name : optionNames(*option)) into.push_back(name);
    }
    return words;
}

std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
    return text;
}

}  // namespace

std::string bashCompletionScript(const CLI::App& app) {
    std::vector<CommandWords> commands;
    for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; }))
        if (!command->get_group().empty()) commands.push_back(wordsOf(*command));
    const CommandWords top = wordsOf(app);
    std::vector<std::string> names;
    for (const CommandWords& command : commands) names.push_back(command.name);

    std::ostringstream out;
    out << "# bash completion for modhost. Written by `modhost completion` from the\n"
           "# program's own commands; install it as\n"
           "# share/bash-completion/completions/modhost or source it.\n"
           "_modhost_pins() {\n"
           "  # The input pins of the library named right after the command, or none.\n"
           "  local lib=${COMP_WORDS[2]}\n"
           "  [[ -n $lib && $lib != -* && -f $lib ]] || return 0\n"
           "  \"${COMP_WORDS[0]}\" completion --pins \"$lib\" 2>/dev/null\n"
           "}\n"
           "_modhost() {\n"
           "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
           "  if (( COMP_CWORD == 1 )); then\n"
           "    COMPREPLY=($(compgen -W \""
        << joined(names) << " " << joined(top.flags) << "\" -- \"$cur\"))\n"
        << "    return\n"
           "  fi\n"
           "  local flags= valued=\n"
           "  case ${COMP_WORDS[1]} in\n";
    for (const CommandWords& command : commands)
        out << "    " << command.name << ") flags=\"" << joined(command.flags) << "\" valued=\""
            << joined(command.valued) << "\" ;;\n";
    out << "    *) return ;;\n"
           "  esac\n"
           "  case $prev in\n"
           "    --pin|--input)\n"
           "      compopt -o nospace 2>/dev/null\n"
           "      COMPREPLY=($(compgen -W \"$(_modhost_pins | sed 's/$/=/')\" -- \"$cur\"))\n"
           "      return ;;\n"
           "  esac\n"
           "  if [[ $cur == -* ]]; then\n"
           "    COMPREPLY=($(compgen -W \"$flags $valued\" -- \"$cur\"))\n"
           "    return\n"
           "  fi\n"
           "  # Anything else is a file: the library, an output, an input.\n"
           "  compopt -o filenames 2>/dev/null\n"
           "  COMPREPLY=($(compgen -f -- \"$cur\"))\n"
           "}\n"
           "complete -F _modhost modhost\n";
    return out.str();
}
