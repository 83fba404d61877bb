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
// and wall time.  Beside each time, for a problem proved within 0.2 s, its
// warm time: the fastest of further attempts in the same process, without
// the process's one-off costs (on a problem of a millisecond, the first run
// of the library's code is most of the time), and the ratio of the warm
// times.  Then the summary: the theorems E proves within 1 s and how many of
// them we prove within 1 s and within the limit, the slowest ratios to the
// baseline, proofs of non-theorems and proofs that fail check_derivation.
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
  std::string out;
  auto add = [&](std::int64_t v) { out.append(out.empty() ? "" : " ").append(std::to_string(v)); };
  add(s.given);
  add(s.generated);
  add(s.kept);
  if constexpr (requires {
                  s.rewritten;
                  s.subsumed;
                }) {
    add(s.rewritten);
    add(s.subsumed);
  } else
    out += " - -";
  return out;
}

// One attempt at a problem: its verdict, its time (clausifying, saturating,
// reading the proof; checking the proof comes after) and its search.
struct Attempt {
  std::string verdict;
  double seconds = 0;
  std::string counts;
};

Attempt attempt(const classics::Problem& p, double limit) {
  Attempt out;
  auto start = std::chrono::steady_clock::now();
  prover::TheoremProver engine(std::make_shared<core::Signature>(), config::SolverConfig{});
  prover::SearchLimits limits = prover::TheoremProver::limits(1 << 30, limit);
  prover::Refutation search;
  prover::ProofDAG proof;
  try {
    prover::within_time_limit(
        limits.timeout_sec,
        [&] {
          engine.prepare(search, p.target, p.premises);
          search.run(limits);
          proof = search.proof();
        },
        start);
  } catch (const prover::NoProofError& e) {
    out.verdict = e.reason == prover::NoProofError::Reason::Saturated ? "saturated"
                  : e.reason == prover::NoProofError::Reason::Timeout ? "timeout"
                                                                      : "limit";
  }
  out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (out.verdict.empty()) out.verdict = prover::check_derivation(proof).empty() ? "proof" : "BADPROOF";
  out.counts = counts(search.stats());
  return out;
}

// --run: prove one problem here and print "verdict seconds given generated
// kept rewritten subsumed warm".  The time is the first attempt's, in a fresh
// process; `warm` is the fastest of further attempts in the same process
// (as many as fit in kWarmBudget seconds, at most kWarmRuns), which leaves
// out the process's one-off costs (its first run of the library's code),
// "-" for a problem that took longer than kWarmBudget.
constexpr double kWarmBudget = 0.2;
constexpr int kWarmRuns = 200;

int run_one(const Options& opt) {
  for (const classics::Problem& p : classics::problems()) {
    if (p.name != opt.run) continue;
    Attempt first = attempt(p, opt.limit);
    std::string warm = "-";
    if (first.seconds < kWarmBudget) {
      double best = first.seconds, spent = 0;
      for (int k = 0; k < kWarmRuns && spent < kWarmBudget; ++k) {
        Attempt again = attempt(p, opt.limit);
        best = std::min(best, again.seconds);
        spent += again.seconds;
      }
      char text[32];
      std::snprintf(text, sizeof text, "%.6f", best);
      warm = text;
    }
    std::printf("%s %.6f %s %s\n", first.verdict.c_str(), first.seconds, first.counts.c_str(), warm.c_str());
    return 0;
  }
  std::fprintf(stderr, "no problem named %s\n", opt.run.c_str());
  return 2;
}

struct Run {
  std::string verdict = "missing";
  double seconds = 0;
  std::string given = "-", generated = "-", kept = "-", rewritten = "-", subsumed = "-", warm = "-";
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
  double best_warm = -1;  // the fastest warm attempt of all runs
  for (int k = 0; k < opt.repeat; ++k) {
    std::istringstream line(
        capture(program + " --run " + p.name + " --limit " + std::to_string(opt.limit) + " 2>/dev/null"));
    Run r;
    if (!(line >> r.verdict >> r.seconds >> r.given >> r.generated >> r.kept >> r.rewritten >> r.subsumed)) {
      r = Run{};
      r.verdict = "crash";
    } else if (!(line >> r.warm)) {
      r.warm = "-";  // a program that does not measure it
    }
    if (r.warm != "-" && (best_warm < 0 || std::atof(r.warm.c_str()) < best_warm))
      best_warm = std::atof(r.warm.c_str());
    if (k == 0 || r.seconds < best.seconds) best = r;
    if (r.verdict == "timeout") break;  // it takes the whole limit again: once is enough
  }
  if (best_warm >= 0) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", best_warm);
    best.warm = text;
  } else {
    best.warm = "-";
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
    if (a == "--baseline")
      opt.baseline = next();
    else if (a == "--eprover")
      opt.eprover = next();
    else if (a == "--limit")
      opt.limit = std::atof(next().c_str());
    else if (a == "--repeat")
      opt.repeat = std::max(1, std::atoi(next().c_str()));
    else if (a == "--only")
      opt.only = next();
    else if (a == "--run")
      opt.run = next();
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

  std::printf("%-36s %-5s | %-9s %9s %9s %6s %8s %7s %6s %7s | %-9s %9s %9s %6s | %6s %6s | %-9s %8s\n", "problem",
              "kind", "ours", "time", "warm", "given", "generated", "kept", "rewr", "subsum", "baseline", "time",
              "warm", "given", "ratio", "warm", "E", "time");
  int e_quick = 0, we_quick = 0, we_within = 0, unsound = 0, bad = 0;
  double worst_ratio = 0, worst_warm_ratio = 0;
  std::string worst, worst_warm;
  // ours / baseline as text, the slowest kept; "-" when either is missing.
  auto ratio_of = [](double a, double b, double& slowest, std::string& slowest_name, const std::string& name) {
    if (a <= 0 || b <= 0) return std::string("-");
    double r = a / b;
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", r);
    if (r > slowest) {
      slowest = r;
      slowest_name = name;
    }
    return std::string(text);
  };
  auto warm_seconds = [](const Run& r) { return r.warm == "-" ? 0.0 : std::atof(r.warm.c_str()); };
  for (const classics::Problem& p : classics::problems()) {
    if (!opt.only.empty() && p.name != opt.only) continue;
    Run ours = run_engine(self, p, opt);
    Run base = opt.baseline.empty() ? Run{} : run_engine(opt.baseline, p, opt);
    Run e = run_e(p, opt, dir);
    std::string ratio = "-", warm_ratio = "-";
    if (ours.proved() && base.proved()) {
      ratio = ratio_of(ours.seconds, base.seconds, worst_ratio, worst, p.name);
      warm_ratio = ratio_of(warm_seconds(ours), warm_seconds(base), worst_warm_ratio, worst_warm, p.name);
    } else if (!ours.proved() && base.proved()) {
      ratio = "LOST";
    }
    std::printf("%-36s %-5s | %-9s %9.6f %9s %6s %8s %7s %6s %7s | %-9s %9.6f %9s %6s | %6s %6s | %-9s %8.3f\n",
                p.name.c_str(), p.theorem ? "thm" : "non", ours.verdict.c_str(), ours.seconds, ours.warm.c_str(),
                ours.given.c_str(), ours.generated.c_str(), ours.kept.c_str(), ours.rewritten.c_str(),
                ours.subsumed.c_str(), base.verdict.c_str(), base.seconds, base.warm.c_str(), base.given.c_str(),
                ratio.c_str(), warm_ratio.c_str(), e.verdict.c_str(), e.seconds);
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
    std::printf("slowest against the baseline (both proving): %.2f x (%s); warm: %.2f x (%s)\n", worst_ratio,
                worst.c_str(), worst_warm_ratio, worst_warm.c_str());
  std::printf("proofs of non-theorems: %d; proofs that fail check_derivation: %d\n", unsound, bad);
  std::string cleanup = "rm -rf " + std::string(dir);
  if (std::system(cleanup.c_str()) != 0) return 1;
  return 0;
}
