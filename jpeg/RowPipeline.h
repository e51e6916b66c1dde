#pragma once

#include <functional>

namespace kavrel::jpeg {

// Rows 0..rows - 1 of some work, each made on a worker thread and then used on the calling
// thread strictly in row order, through slots (at least 2): rows are claimed in order by
// whichever thread is free, each made into a free slot, so at most slots rows are in flight.
// Slot slots - 1 is the calling thread's own.
//
// make(row, slot, worker) fills the slot; worker is 0 for the calling thread and 1..helpers
// for the helper threads, so that each can keep scratch memory of its own. A row whose maker
// is late (descheduled, say) may be made a second time, by another thread into another
// slot; the first copy done is used, so make must depend on nothing but its row. use(row,
// slot) runs on the calling thread in row order and returns false to stop: rows not yet made
// are then not made. The calling thread makes rows itself whenever the next row to use is
// not ready, so with no helper threads (or when none can be started) everything runs on the
// calling thread in row order. Every helper has ended when this returns. An exception of
// make on a helper stops the work and is thrown again here.
void RunRowPipeline(int rows, int helpers, int slots,
                    const std::function<void(int row, int slot, int worker)>& make,
                    const std::function<bool(int row, int slot)>& use);

} // namespace kavrel::jpeg
