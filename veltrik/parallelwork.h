// Arithmetic spread over the machine's cores: the decompositions of a load's keys, one key independent of the next.
//
// ParallelFor(n, grain, f) calls f(begin, end) over consecutive ranges covering [0, n) once each, on the caller's
// thread and on the worker threads of one pool kept for the process (one thread fewer than the cores the process
// may run on, at most seven), and returns when every range is done. Ranges hold at least `grain` indices. A worker
// polls for the next job for a tenth of a millisecond before it sleeps (jobs come in quick succession in a load).
//
// Rules for f: it reads only what no one writes while it runs and writes only what belongs to its own indices. It
// touches no scene state: no evaluation of a node or a controller, no messages, no undo, no Qt object, nothing kept
// per thread that another thread's answer depends on. Its results must not depend on the thread an index runs on,
// so that a load gives the same bytes on one core as on eight.
//
// Everything runs on the caller's thread alone for fewer than two ranges, on one core, when switched off
// (ParallelWorkEnabled() = false: tests compare both), from inside f (no nesting), and while another thread's
// ParallelFor runs. The first exception f throws is thrown again to the caller once every range has ended.
#pragma once

#include <cstddef>
#include <functional>

namespace Veltrik {

void ParallelFor(size_t n, size_t grain, const std::function<void(size_t begin, size_t end)>& f);

// Whether ParallelFor may use the worker threads (on by default).
bool& ParallelWorkEnabled();

}  // namespace Veltrik
