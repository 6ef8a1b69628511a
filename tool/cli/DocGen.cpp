// Writes zavrine-bench's manual page and its bash completion from the option table, so
// neither can drift from --help. Run at build time; not installed.
//   zavrine-docgen man VERSION > zavrine-bench.1
//   zavrine-docgen bash > zavrine-bench
#include <algorithm>
#include <iostream>
#include <set>
#include <string>
#include <string_view>

#include "tool/cli/Options.h"

namespace {

using namespace zavrine::tool;

// Text for troff: backslashes and hyphens escaped, and no line may start with a control
// character.
std::string Roff(std::string_view text) {
  std::string out;
  bool lineStart = true;
  for (const char c : text) {
    if (lineStart && (c == '.' || c == '\'')) out += "\\&";
    if (c == '\\')
      out += "\\e";
    else if (c == '-')
      out += "\\-";
    else
      out += c;
    lineStart = c == '\n';
  }
  return out;
}

// A paragraph stored with line breaks, as one line of running text.
// Paragraphs (separated by a blank line) as running text, each escaped, with .PP between.
std::string Paragraphs(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    const auto end = std::min(text.find("\n\n"), text.size());
    std::string paragraph(text.substr(0, end));
    while (!paragraph.empty() && paragraph.back() == '\n') paragraph.pop_back();
    std::replace(paragraph.begin(), paragraph.end(), '\n', ' ');
    if (!paragraph.empty()) out += (out.empty() ? "" : "\n.PP\n") + Roff(paragraph);
    text.remove_prefix(std::min(end + 2, text.size()));
  }
  return out;
}

int ManPage(std::string_view version) {
  std::cout << ".TH ZAVRINE\\-BENCH 1 \"\" \"zavrine-bench " << Roff(version) << "\" \"User Commands\"\n"
            << ".SH NAME\nzavrine\\-bench \\- render, compare, trace and time the Zavrine Mandelbrot kernels\n"
            << ".SH SYNOPSIS\n.B zavrine\\-bench\n.I COMMAND\n.RI [ OPTIONS ]\n.br\n"
            << ".B zavrine\\-bench \\-\\-help\n.br\n.B zavrine\\-bench \\-\\-version\n"
            << ".SH DESCRIPTION\n"
            << "Renders the Mandelbrot set with the kernels of the Zavrine window, without a window: the x87 "
               "reference kernel (fpu), the scalar SSE2 kernel (sse), and wide kernels that give exactly the SSE2 "
               "kernel's image. Every time it reports is a render pass's own timed interval, the kernel alone, as "
               "the window's caption reports it.\n.PP\n"
            << "An option takes its value as the next argument or after an equals sign "
               "(\\fB\\-\\-size=64x64\\fR). View edges are read exactly, in decimal or hexadecimal floating point, "
               "whatever the locale.\n.PP\n"
            << Roff(kStandardOutputConvention) << "\n.PP\n"
            << Roff(kRatioConvention) << "\n"
            << ".SH COMMANDS\n";
  for (const TCommand& command : Commands()) {
    // The usage line as running text: the page is filled to the reader's width.
    std::string usage;
    for (const char c : UsageLine(command).substr(7))
      if (!(c == ' ' || c == '\n') || (!usage.empty() && usage.back() != ' ')) usage += c == '\n' ? ' ' : c;
    while (!usage.empty() && usage.back() == ' ') usage.pop_back();
    std::cout << ".SS " << Roff(command.Name) << "\n"
              << Roff(usage) << "\n.PP\n"
              << Paragraphs(command.Details()) << "\n";
    for (const TOption* option : command.Options) {
      std::cout << ".TP\n.B " << Roff(option->Name);
      if (option->Values() > 0) std::cout << " \" \" \"" << Roff(option->ValueText()) << "\"";
      std::cout << "\n" << Roff(option->Description()) << "\n";
    }
    std::cout << ".PP\n" << Paragraphs(command.ExitStatus) << "\n";
  }
  std::cout << ".SH EXIT STATUS\n0 on success; 1 where the work failed (the reference kernel overflowed, a file or "
               "the standard output could not be written); 2 for bad arguments, with one line on standard error; 3 "
               "from diff \\-\\-fail\\-if\\-slower, where a kernel got slower by more than the limit.\n"
            << ".SH EXAMPLES\n.nf\n"
            << "zavrine\\-bench render \\-\\-kernel sse \\-\\-out default.png\n"
            << "zavrine\\-bench compare \\-\\-explain\n"
            << "zavrine\\-bench trace \\-\\-pixel 360,80\n"
            << "zavrine\\-bench run \\-\\-kernel sse,best \\-\\-runs 21 \\-\\-plot run.svg\n"
            << "zavrine\\-bench diff before.json after.json \\-\\-fail\\-if\\-slower 5\n.fi\n"
            << ".SH SEE ALSO\n.BR Zavrine (1)\n";
  return 0;
}

int BashCompletion() {
  // Candidates are read a line each (mapfile), never split or globbed by the shell, so a
  // file name with spaces or brackets is offered as it is, whatever the shell options.
  // A file is offered where its name ends as the option's value name does (any case, as
  // the tool reads a picture's ending), and a folder always, to go down into.
  std::cout << "# bash completion for zavrine-bench, made from its option table\n"
               "# _zavrine_bench_files ENDING: the files whose names end in ENDING (any case; all for\n"
               "# none), and the folders.\n"
               "_zavrine_bench_files() {\n"
               "  compopt -o filenames 2>/dev/null\n"
               "  local name\n"
               "  local -a names\n"
               "  mapfile -t names < <(compgen -f -- \"$cur\")\n"
               "  COMPREPLY=()\n"
               "  for name in \"${names[@]}\"; do\n"
               "    if [[ -z $1 || -d $name || ${name,,} == *\"$1\" ]]; then COMPREPLY+=(\"$name\"); fi\n"
               "  done\n"
               "}\n"
               "# _zavrine_bench_list MOST WORD...: a list separated by commas, the word after the last\n"
               "# comma completed and the ones before it kept; no word twice, \""
            << kWindowPairWord
            << "\" only alone, and no more\n"
               "# than MOST words (0: any number).\n"
               "_zavrine_bench_list() {\n"
               "  local most=$1 head= word\n"
               "  shift\n"
               "  [[ $cur == *,* ]] && head=${cur%,*},\n"
               "  local commas=${head//[^,]/}\n"
               "  if (( most > 0 && ${#commas} >= most )) || [[ ,$head == *,"
            << kWindowPairWord
            << ",* ]]; then COMPREPLY=(); return; fi\n"
               "  local -a offered=()\n"
               "  for word; do\n"
               "    [[ ,$head == *\",$word,\"* || ( -n $head && $word == "
            << kWindowPairWord
            << " ) ]] || offered+=(\"$word\")\n"
               "  done\n"
               "  mapfile -t COMPREPLY < <(compgen -P \"$head\" -W \"${offered[*]}\" -- \"${cur##*,}\")\n"
               "}\n"
               "_zavrine_bench() {\n"
               "  local cur prev command\n"
               "  cur=${COMP_WORDS[COMP_CWORD]}\n"
               "  prev=${COMP_WORDS[COMP_CWORD-1]}\n"
               "  command=${COMP_WORDS[1]}\n"
               "  if [ \"$COMP_CWORD\" -eq 1 ]; then\n"
               "    mapfile -t COMPREPLY < <(compgen -W \"";
  for (const TCommand& command : Commands()) std::cout << command.Name << ' ';
  std::cout << "--help --version\" -- \"$cur\")\n"
               "    return\n"
               "  fi\n"
               "  case \"$command\" in\n";
  for (const TCommand& command : Commands()) {
    std::cout << "    " << command.Name << ")\n      case \"$prev\" in\n";
    for (const TOption* option : command.Options) {
      if (option->Values() == 0) continue;
      std::cout << "        " << option->Name << (option->Alias.empty() ? "" : "|") << option->Alias << ") ";
      std::string choices;
      for (std::string_view c : option->Choices) choices += (choices.empty() ? "" : " ") + std::string(c);
      if (!option->Choices.empty() && option->ValueNames.find(',') != std::string_view::npos)
        // A list separated by commas: "A,B" holds two, "KERNEL,..." any number.
        std::cout << "_zavrine_bench_list "
                  << (option->ValueNames.ends_with("...")
                          ? 0
                          : std::count(option->ValueNames.begin(), option->ValueNames.end(), ',') + 1)
                  << " " << choices << "; return ;;\n";
      else if (!option->Choices.empty())
        std::cout << "mapfile -t COMPREPLY < <(compgen -W \"" << choices << "\" -- \"$cur\"); return ;;\n";
      else if (!option->Word.empty() && option->ValueNames.find(',') != std::string_view::npos)
        // A list of counts: the word after the last comma, as the kernels' lists.
        std::cout << "local head=; [[ $cur == *,* ]] && head=${cur%,*},; mapfile -t COMPREPLY < <(compgen -P "
                     "\"$head\" -W \""
                  << option->Word << " $(seq " << option->Min << ' ' << option->Max
                  << ")\" -- \"${cur##*,}\"); return ;;\n";
      else if (!option->Word.empty())
        std::cout << "mapfile -t COMPREPLY < <(compgen -W \"" << option->Word << " $(seq " << option->Min << ' '
                  << option->Max << ")\" -- \"$cur\"); return ;;\n";
      else if (option->ValueNames.find("FILE") != std::string_view::npos)
        std::cout << "_zavrine_bench_files '" << FileSuffix(option->ValueNames) << "'; return ;;\n";
      else
        std::cout << "return ;;\n";
    }
    std::cout << "      esac\n";
    // Operands are files: offered where the word is no option, by the ending they share.
    if (!command.Operands.empty()) {
      std::string_view ending;
      for (std::size_t at = 0; at < command.Operands.size();) {
        const std::size_t end = std::min(command.Operands.find(' ', at), command.Operands.size());
        const std::string_view suffix = FileSuffix(command.Operands.substr(at, end - at));
        ending = at == 0 || suffix == ending ? suffix : std::string_view();
        at = end + 1;
      }
      std::cout << "      if [[ $cur != -* ]]; then _zavrine_bench_files '" << ending << "'; return; fi\n";
    }
    std::cout << "      mapfile -t COMPREPLY < <(compgen -W \"";
    for (const TOption* option : command.Options) std::cout << option->Name << ' ';
    std::cout << "--help\" -- \"$cur\") ;;\n";
  }
  std::cout << "  esac\n"
               "}\n"
               "complete -F _zavrine_bench zavrine-bench\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "";
  if (mode == "man" && argc > 2) return ManPage(argv[2]);
  if (mode == "bash") return BashCompletion();
  std::cerr << "usage: zavrine-docgen man VERSION | bash\n";
  return 2;
}
