#pragma once

#include <cstddef>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace notebuffer {

// Runs attempt(i) for every i below count, each on a thread of its own, and then, on the
// calling thread, redo(i) for every i whose attempt did not finish: it returned false, it ran
// out of memory, or its thread could not start (under a limit of threads or of address space).
// The work is done all the same, or its failure is the calling thread's.
template <typename Attempt, typename Redo>
void inParallel(std::size_t count, const Attempt &attempt, const Redo &redo)
{
    std::vector<char> missed(count, 1);
    {
        std::vector<std::jthread> workers;
        try {
            for (std::size_t i = 0; i < count; ++i)
                workers.emplace_back([&attempt, &missed, i] {
                    try {
                        missed[i] = !attempt(i);
                    } catch (const std::bad_alloc &) {
                    }
                });
        } catch (const std::system_error &) {
        } catch (const std::bad_alloc &) {
        }
    }
    for (std::size_t i = 0; i < count; ++i)
        if (missed[i])
            redo(i);
}

} // namespace notebuffer
