/*
 * Runs the engine and the emulated remote client against each other over a MemoryLine and returns
 * the bytes the remote side collected.
 */
#include "tests/support/listing_over_memory.h"

#include <future>

#include "engine/command_dispatch.h"
#include "engine/transfer_engine.h"
#include "tests/support/memory_line.h"
#include "tests/support/wait_until.h"
#include "tools/remote_client.h"

std::vector<std::uint8_t> ListingOverMemory(WorkingDirectory* directory) {
    MemoryLine line;
    CTransferEngine engine(&line.ProgramEnd(), directory);
    CCommandDispatch dispatch(&engine, &line.ProgramEnd());
    RemoteClient remote(line.RemoteEnd());
    // The remote side has its own thread, so that this one is free to dispatch the command it
    // sends.
    auto remoteSide = std::async(std::launch::async, [&] { return remote.RequestListing(); });
    WaitUntil([&] { return dispatch.Dispatch() == CCommandDispatch::Outcome::kJobStarted; });
    const ListingResult result = remoteSide.get();
    return result.outcome == RemoteOutcome::kCompleted ? result.bytes : std::vector<std::uint8_t>();
}
