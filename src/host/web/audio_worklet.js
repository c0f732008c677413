// The speaker on the audio thread: blocks of samples from the game's worker, each placed at
// its frame on the audio clock, played where they fall and silence where none does. A block
// that comes too late for part of itself loses that part.
'use strict';

// Frames held ahead: far more than the sound is ever placed ahead of the audio clock.
const kRingFrames = 1 << 16;

class QuastrellSpeaker extends AudioWorkletProcessor {
  constructor() {
    super();
    this.ring = new Float32Array(kRingFrames);
    // Blocks that came too late for some of their frames, the frames they lost, and the
    // first of those lost runs of frames by the game's sample clock with their lengths.
    this.late = {blocks: 0, frames: 0, lost: []};
    this.port.onmessage = (e) => {
      if (e.data.port) e.data.port.onmessage = (m) => this.take(m.data);
      if (e.data.ask === 'late') this.port.postMessage(this.late);
    };
  }

  take(block) {
    const start = Math.round(block.at * sampleRate);
    const samples = block.samples;
    // Frames before the next quantum have been played; beyond the ring they would wrap.
    const from = Math.max(0, currentFrame + 128 - start);
    const to = Math.min(samples.length, currentFrame + kRingFrames - start);
    if (from > 0) {
      const lost = Math.min(from, samples.length);
      this.late.blocks += 1;
      this.late.frames += lost;
      if (this.late.lost.length < 100) this.late.lost.push([block.first, lost]);
    }
    for (let i = from; i < to; ++i) this.ring[(start + i) & (kRingFrames - 1)] = samples[i];
  }

  process(inputs, outputs) {
    const out = outputs[0][0];
    for (let i = 0; i < out.length; ++i) {
      const k = (currentFrame + i) & (kRingFrames - 1);
      out[i] = this.ring[k];
      this.ring[k] = 0;
    }
    return true;
  }
}

registerProcessor('quastrell-speaker', QuastrellSpeaker);
