// The dispatch of command bytes from the receive queue to the engine.

#include "engine/command_dispatch.h"

CCommandDispatch::CCommandDispatch(CTransferEngine* pEngine, BytePort* pQueue)
    : m_pEngine(pEngine), m_pQueue(pQueue) {}

CCommandDispatch::Outcome CCommandDispatch::Dispatch() {
    // While a job is set the queue is the worker's; its end brings the next dispatch.
    if (m_pEngine->m_pJob.load() != nullptr) {
        return Outcome::kNothingTaken;
    }
    Outcome outcome = Outcome::kNothingTaken;
    std::uint8_t ch = 0;
    while (m_pQueue->ReadByte(&ch)) {
        if (m_pEngine->OnCommandByte(ch)) {
            return Outcome::kJobStarted;
        }
        outcome = Outcome::kBytesDropped;
    }
    return outcome;
}
