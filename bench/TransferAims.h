// The aim of the bulk-transfer benchmarks: each direction of a road moves at least a fifth
// of what a plain TCP copy of the same file moves in the same run (read, send, receive,
// write, in the same blocks), on a quiet machine and beside load alike.
#pragma once

#include <cstdio>

constexpr double TransferAim = 0.2;

// One line per direction: its part of the copy's throughput, and whether it meets the aim.
inline void PrintTransferAims(const char *ARoad, double AUpVsTcp, double ADownVsTcp)
{
    std::printf("\nAims (%s, each direction against the TCP copy of the same run)\n", ARoad);
    const struct {
        const char *Direction;
        double Ratio;
    } lines[] = {{"upload", AUpVsTcp}, {"download", ADownVsTcp}};
    for (const auto &line : lines)
        std::printf("%-10s %5.2f of the TCP copy, aim %.2f: %s\n", line.Direction, line.Ratio,
                    TransferAim, line.Ratio >= TransferAim ? "met" : "MISSED");
}
