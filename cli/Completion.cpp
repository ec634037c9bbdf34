#include "Completion.h"

namespace fcdb::cli {
namespace {

std::string joined(const std::vector<std::string> &words, const std::string &separator = " ") {
    std::string text;
    for (const std::string &w : words) text += (text.empty() ? "" : separator) + w;
    return text;
}

// A word in single quotes, for every shell here.
std::string quoted(const std::string &word) {
    std::string q = "'";
    for (char c : word) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::vector<std::string> optionNames(const std::vector<CompletedOption> &options) {
    std::vector<std::string> names;
    for (const CompletedOption &o : options) names.insert(names.end(), o.names.begin(), o.names.end());
    return names;
}

// The values of the options that take them, as the cases of a `case "$prev"`.
std::string bashValueCases(const Completion &c) {
    std::vector<std::pair<std::string, std::string>> cases;   // pattern, what to do
    auto add = [&](const std::vector<CompletedOption> &options) {
        for (const CompletedOption &o : options) {
            if (!o.takesValue) continue;
            std::string action = o.file ? "COMPREPLY=($(compgen -f -- \"$cur\")); return"
                                 : o.values.empty()
                                     ? "return"
                                     : "COMPREPLY=($(compgen -W " + quoted(joined(o.values)) + " -- \"$cur\")); return";
            const std::string pattern = joined(o.names, "|");
            bool seen = false;
            for (const auto &[p, a] : cases) seen = seen || p == pattern;
            if (!seen) cases.emplace_back(pattern, action);
        }
    };
    add(c.options);
    for (const CompletedCommand &command : c.commands) add(command.options);
    std::string text;
    for (const auto &[pattern, action] : cases) text += "        " + pattern + ") " + action + " ;;\n";
    return text;
}

std::string bash(const Completion &c) {
    std::vector<std::string> commands;
    for (const CompletedCommand &command : c.commands) commands.push_back(command.name);
    std::string text =
        "# bash completion for fcdb (made by: fcdb completion bash)\n"
        "_fcdb() {\n"
        "    local cur=\"${COMP_WORDS[COMP_CWORD]}\" prev=\"${COMP_WORDS[COMP_CWORD-1]}\" command=\"\" i\n"
        "    COMPREPLY=()\n"
        "    for ((i = 1; i < COMP_CWORD; i++)); do\n"
        "        case \"${COMP_WORDS[i]}\" in\n"
        "            --filter) ((i++)) ;;\n"
        "            -*) ;;\n"
        "            *) command=\"${COMP_WORDS[i]}\"; break ;;\n"
        "        esac\n"
        "    done\n"
        "    case \"$prev\" in\n" +
        bashValueCases(c) +
        "    esac\n"
        "    case \"$command\" in\n"
        "        \"\") COMPREPLY=($(compgen -W " +
        quoted(joined(commands) + " " + joined(optionNames(c.options))) + " -- \"$cur\")) ;;\n";
    for (const CompletedCommand &command : c.commands) {
        text += "        " + command.name + ")\n";
        text += "            if [[ \"$cur\" == -* ]]; then\n";
        text += "                COMPREPLY=($(compgen -W " + quoted(joined(optionNames(command.options))) +
                " -- \"$cur\"))\n";
        if (command.databases)
            text += "            else\n"
                    "                COMPREPLY=($(compgen -f -X '!*.[Ff][Oo][Ll]' -- \"$cur\") $(compgen -d -- \"$cur\"))\n";
        else if (!command.words.empty())
            text += "            else\n"
                    "                COMPREPLY=($(compgen -W " + quoted(joined(command.words)) + " -- \"$cur\"))\n";
        text += "            fi ;;\n";
    }
    text += "    esac\n"
            "}\n"
            "complete -o filenames -F _fcdb fcdb\n";
    return text;
}

std::string fish(const Completion &c) {
    std::vector<std::string> commands;
    for (const CompletedCommand &command : c.commands) commands.push_back(command.name);
    std::string text = "# fish completion for fcdb (made by: fcdb completion fish)\n"
                       "complete -c fcdb -f\n";
    auto option = [&](const std::string &condition, const CompletedOption &o) {
        std::string line = "complete -c fcdb -n " + quoted(condition);
        for (const std::string &name : o.names)
            line += name.rfind("--", 0) == 0 ? " -l " + name.substr(2) : " -s " + name.substr(1);
        if (o.takesValue) line += o.file ? " -r -F" : " -x";
        if (!o.values.empty()) line += " -a " + quoted(joined(o.values));
        text += line + "\n";
    };
    for (const CompletedOption &o : c.options) option("__fish_use_subcommand", o);
    for (const CompletedCommand &command : c.commands) {
        text += "complete -c fcdb -n __fish_use_subcommand -a " + command.name + " -d " + quoted(command.about) + "\n";
        const std::string in = "__fish_seen_subcommand_from " + command.name;
        for (const CompletedOption &o : command.options) option(in, o);
        if (command.databases)
            text += "complete -c fcdb -n " + quoted(in) + " -k -a '(__fish_complete_suffix .FOL)'\n";
        else if (!command.words.empty())
            text += "complete -c fcdb -n " + quoted(in) + " -a " + quoted(joined(command.words)) + "\n";
    }
    return text;
}

} // namespace

const std::vector<std::string> &completionShells() {
    static const std::vector<std::string> shells = {"bash", "zsh", "fish"};
    return shells;
}

std::string completionScript(const std::string &shell, const Completion &completion) {
    if (shell == "fish") return fish(completion);
    // zsh takes bash's through its own bashcompinit.
    if (shell == "zsh")
        return "#compdef fcdb\n# zsh completion for fcdb (made by: fcdb completion zsh)\n"
               "autoload -U +X bashcompinit && bashcompinit\n" +
               bash(completion);
    return bash(completion);
}

} // namespace fcdb::cli
