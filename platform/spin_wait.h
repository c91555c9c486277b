#pragma once
// A short busy wait on the processor, for a poller that must see new work
// without the delay of a sleep or a wake-up.
namespace vorlimb::platform {

/// Spins for about 4 microseconds: 100 rounds of processor pause
/// instructions, each round calibrated once to take about 37 ns.
void SpinBriefly();

}  // namespace vorlimb::platform
