// Test data: the figures of a typical playing stream.
#pragma once

#include "core/playback/stats/stats_format.h"

namespace ox::playback::test {

// Fills a complete set of figures with easily traced results: 3723000 ms is 01:02:03, the buffer
// is a quarter full, and 1500 of 2000 ms makes 75 %. Each call returns a fresh copy that a test
// may alter.
inline StreamStatsFigures PlayingStreamFigures() {
  StreamStatsFigures f;
  f.receivedBitRate = 4123999;
  f.packetCount = 7021;
  f.presentationTimeMs = 3723000;
  f.videoBitRate = 3800500;
  f.videoWidth = 720;
  f.videoHeight = 576;
  f.aspectX = 16;
  f.aspectY = 9;
  f.streamFrameRate = 2500;
  f.renderFrameRate = 2497;
  f.iFrameIntervalMs = 480;
  f.droppedFrames = 3;
  f.audioBitRate = 128000;
  f.bufferedBytes = 512 * 1024;
  f.bufferCapacity = 2048 * 1024;
  f.bufferedMs = 1500;
  f.prechargeMs = 2000;
  f.playbackRate = 0.855;
  return f;
}

}  // namespace ox::playback::test
