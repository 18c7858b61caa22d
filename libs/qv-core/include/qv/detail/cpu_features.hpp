#pragma once
// Instruction-set extensions of the processor running the program, asked once
// per process; the kernels built for them are chosen at run time.
// QV_KERNEL_LIMIT caps them, read at the same time: avx2, avx or baseline
// leaves out everything wider (avx512, or any other value, caps nothing), so
// one machine can run each path that other processors take.
namespace qv::detail {

bool have_avx();
bool have_avx2();
// AVX-512 F, DQ, VL and BW together, as the AVX-512 kernels use them.
bool have_avx512();

}  // namespace qv::detail
