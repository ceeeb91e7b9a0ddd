#pragma once

namespace glimra::composition {

// How far an export's decoding and compositing threads stand back from its encoder: this much is
// added to their nice value (within the system's range).
inline constexpr int kBehindEncoderNice = 10;

// Lowers the calling thread's scheduling priority by kBehindEncoderNice, for a thread that prepares
// frames for an encoder running on threads of its own. Queues keep its output well ahead of the
// encoder, so it can do its work in the processor time the encoder leaves idle (while its threads
// wait for one another) instead of taking time from it. Threads the calling thread starts afterwards
// inherit the priority (a decoder's own threads). Best effort: a failure leaves the priority as it was.
//
// Thread: any; affects the calling thread only.
void standBehindEncoder();

}  // namespace glimra::composition
