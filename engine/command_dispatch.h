#pragma once
// How a front end (the window, the headless server) hands the remote machine's command bytes
// to the engine. One rule for all of them:
//
//   While no job is set, take bytes from the line's receive queue. A byte that selects no job
//   is dropped; the first byte that selects one ('D', 'R', 'S', bit 7 ignored) starts its job
//   through CTransferEngine::OnCommandByte, and the bytes after it stay in the queue for that
//   job to read.
//
// Run it on every WM_SERIAL_DATA and on every WM_ENGINE_JOB_ENDED. The second one matters: a
// command that arrives while a job is finishing (its last byte read, its file still being
// closed) finds the job slot set and stays queued; the worker posts WM_ENGINE_JOB_ENDED once
// it has cleared the slot, and dispatching then answers that command.
//
// Threads: call Dispatch only on the thread that owns the engine (the one that calls Reset),
// and only while the link is connected. While the slot is empty that thread is the queue's
// only reader; once a job is set, the worker is.

#include "engine/byte_port.h"
#include "engine/transfer_engine.h"

class CCommandDispatch {
public:
    enum class Outcome {
        kNothingTaken,  // a job is set, or the queue was empty
        kBytesDropped,  // bytes were taken and none of them selected a job; the queue is empty
        kJobStarted,    // a command byte started its job (stray bytes before it were dropped)
    };

    // Both must outlive the dispatch. pQueue is the port whose ReadByte takes received bytes.
    CCommandDispatch(CTransferEngine* pEngine, BytePort* pQueue);

    // Applies the rule once; see above. The window clears its progress bars unless the
    // outcome is kNothingTaken.
    Outcome Dispatch();

private:
    CTransferEngine* m_pEngine;
    BytePort* m_pQueue;
};
