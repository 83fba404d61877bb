// The classical engine on classic first-order problems (classic_problems.hpp),
// beside a baseline build of this benchmark and beside E, in one run.
//
// Every problem runs in a fresh process, with a time limit (10 s by
// default): this program started again with --run, the baseline's program
// (--baseline PATH: the same benchmark built from an earlier commit) the
// same way, and E (`eprover --auto`, --cpu-limit) on the TPTP text written
// for the problem.  Ours and the baseline run --repeat times (3 by default),
// in turn, and the fastest run counts, so that the load of the machine hits
// both alike.  One line per problem: each prover's verdict and time, our
// search's given clauses, generated, kept, rewritten and subsumed clauses,
// the baseline's given clauses, the time ratio ours/baseline and E's verdict
// and wall time.  Then the summary: the theorems E proves within 1 s and
// how many of them we prove within 1 s and within the limit, the slowest
// ratio to the baseline, proofs of non-theorems and proofs that fail
// check_derivation.
//
// E is Debian's package: `sudo apt-get install eprover`.  Without it, E's
// column reads "missing".
//
// usage: bench_classics [--baseline PATH] [--eprover PATH] [--limit SECONDS] [--repeat N] [--only NAME]
//        bench_classics --run NAME [--limit SECONDS]   (one problem, in this process)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "classic_problems.hpp"
#include "core/signature.hpp"
#include "prover/engine.hpp"

namespace {

struct Options {
  std::string baseline;
  std::string eprover = "eprover";
  double limit = 10;
  int repeat = 3;
  std::string only;
  std::string run;
};

// The counts of a search; the two this build added print as "-" in a build
// without them.
template <typename Stats>
std::string counts(const Stats& s) {
  auto text = [](std::int64_t v) { return std::to_string(v); };
  std::string out = text(s.given) + " " + text(s.generated) + " " + text(s.kept);
  if constexpr (requires { s.rewritten; s.subsumed; })
    out += " " + text(s.rewritten) + " " + text(s.subsumed);
  else
    out += " - -";
  return out;
}

// --run: prove one problem here and print "verdict seconds given generated kept rewritten subsumed".
int run_one(const Options& opt) {
  for (const classics::Problem& p : classics::problems()) {
    if (p.name != opt.run) continue;
    auto start = std::chrono::steady_clock::now();
    prover::TheoremProver engine(std::make_shared<core::Signature>(), config::SolverConfig{});
    prover::SearchLimits limits = prover::TheoremProver::limits(1 << 30, opt.limit);
    prover::Refutation search;
    std::string verdict;
    prover::ProofDAG proof;
    try {
      prover::within_time_limit(limits.timeout_sec, [&] {
        engine.prepare(search, p.target, p.premises);
        search.run(limits);
        proof = search.proof();
      }, start);
    } catch (const prover::NoProofError& e) {
      verdict = e.reason == prover::NoProofError::Reason::Saturated ? "saturated"
                : e.reason == prover::NoProofError::Reason::Timeout ? "timeout"
                                                                    : "limit";
    }
    // The time is the prover's (clausifying, saturating, reading the proof); checking the proof comes after.
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (verdict.empty()) verdict = prover::check_derivation(proof).empty() ? "proof" : "BADPROOF";
    std::printf("%s %.6f %s\n", verdict.c_str(), seconds, counts(search.stats()).c_str());
    return 0;
  }
  std::fprintf(stderr, "no problem named %s\n", opt.run.c_str());
  return 2;
}

struct Run {
  std::string verdict = "missing";
  double seconds = 0;
  std::string given = "-", generated = "-", kept = "-", rewritten = "-", subsumed = "-";
  bool proved() const { return verdict == "proof" || verdict == "BADPROOF"; }
};

std::string capture(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

// The fastest of `repeat` runs of `program --run name`, each a fresh process.
Run run_engine(const std::string& program, const classics::Problem& p, const Options& opt) {
  Run best;
  for (int k = 0; k < opt.repeat; ++k) {
    std::istringstream line(capture(program + " --run " + p.name + " --limit " + std::to_string(opt.limit) +
                                    " 2>/dev/null"));
    Run r;
    if (!(line >> r.verdict >> r.seconds >> r.given >> r.generated >> r.kept >> r.rewritten >> r.subsumed)) {
      r = Run{};
      r.verdict = "crash";
    }
    if (k == 0 || r.seconds < best.seconds) best = r;
    if (r.verdict == "timeout") break;  // it takes the whole limit again: once is enough
  }
  return best;
}

Run run_e(const classics::Problem& p, const Options& opt, const std::string& dir) {
  std::string path = dir + "/" + p.name + ".p";
  std::ofstream(path) << fol::tptp_problem(p.premises, p.target);
  std::string command = opt.eprover + " --auto --silent --cpu-limit=" + std::to_string(static_cast<int>(opt.limit)) +
                        " " + path + " 2>/dev/null";
  Run r;
  auto start = std::chrono::steady_clock::now();
  std::string out = capture(command);
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const char* status = std::strstr(out.c_str(), "SZS status ");
  if (!status) return r;
  std::string word(status + 11);
  r.verdict = word.substr(0, word.find_first_of(" \n"));
  if (r.verdict == "Theorem" || r.verdict == "Unsatisfiable") r.verdict = "proof";
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  for (int k = 1; k < argc; ++k) {
    std::string a = argv[k];
    auto next = [&]() -> std::string { return k + 1 < argc ? argv[++k] : ""; };
    if (a == "--baseline") opt.baseline = next();
    else if (a == "--eprover") opt.eprover = next();
    else if (a == "--limit") opt.limit = std::atof(next().c_str());
    else if (a == "--repeat") opt.repeat = std::max(1, std::atoi(next().c_str()));
    else if (a == "--only") opt.only = next();
    else if (a == "--run") opt.run = next();
    else {
      std::fprintf(stderr,
                   "usage: %s [--baseline PATH] [--eprover PATH] [--limit SECONDS] [--repeat N] [--only NAME]\n"
                   "       %s --run NAME [--limit SECONDS]\n"
                   "E is Debian's package eprover: sudo apt-get install eprover\n",
                   argv[0], argv[0]);
      return 2;
    }
  }
  if (!opt.run.empty()) return run_one(opt);

  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return 1;
  self[n] = 0;
  char dir_template[] = "/tmp/bench_classics_XXXXXX";
  const char* dir = mkdtemp(dir_template);
  if (!dir) return 1;

  std::printf("%-36s %-5s | %-9s %9s %6s %8s %7s %6s %7s | %-9s %9s %6s %7s | %-9s %8s\n", "problem", "kind", "ours",
              "time", "given", "generated", "kept", "rewr", "subsum", "baseline", "time", "given", "ratio", "E",
              "time");
  int e_quick = 0, we_quick = 0, we_within = 0, unsound = 0, bad = 0;
  double worst_ratio = 0;
  std::string worst;
  for (const classics::Problem& p : classics::problems()) {
    if (!opt.only.empty() && p.name != opt.only) continue;
    Run ours = run_engine(self, p, opt);
    Run base = opt.baseline.empty() ? Run{} : run_engine(opt.baseline, p, opt);
    Run e = run_e(p, opt, dir);
    std::string ratio = "-";
    if (ours.proved() && base.proved() && base.seconds > 0) {
      double r = ours.seconds / base.seconds;
      char text[32];
      std::snprintf(text, sizeof text, "%.2f", r);
      ratio = text;
      if (r > worst_ratio) {
        worst_ratio = r;
        worst = p.name;
      }
    } else if (!ours.proved() && base.proved()) {
      ratio = "LOST";
    }
    std::printf("%-36s %-5s | %-9s %9.4f %6s %8s %7s %6s %7s | %-9s %9.4f %6s %7s | %-9s %8.3f\n", p.name.c_str(),
                p.theorem ? "thm" : "non", ours.verdict.c_str(), ours.seconds, ours.given.c_str(),
                ours.generated.c_str(), ours.kept.c_str(), ours.rewritten.c_str(), ours.subsumed.c_str(),
                base.verdict.c_str(), base.seconds, base.given.c_str(), ratio.c_str(), e.verdict.c_str(), e.seconds);
    std::fflush(stdout);
    if (ours.proved() && !p.theorem) ++unsound;
    if (ours.verdict == "BADPROOF") ++bad;
    if (p.theorem && e.proved() && e.seconds <= 1.0) {
      ++e_quick;
      if (ours.proved()) ++we_within;
      if (ours.proved() && ours.seconds <= 1.0) ++we_quick;
    }
  }
  std::printf("\ntheorems E proves within 1 s: %d; of these we prove %d within the limit, %d within 1 s\n", e_quick,
              we_within, we_quick);
  if (!opt.baseline.empty())
    std::printf("slowest against the baseline (both proving): %.2f x (%s)\n", worst_ratio, worst.c_str());
  std::printf("proofs of non-theorems: %d; proofs that fail check_derivation: %d\n", unsound, bad);
  std::string cleanup = "rm -rf " + std::string(dir);
  if (std::system(cleanup.c_str()) != 0) return 1;
  return 0;
}
