// The sound card's output in the page: a ring of the frames the program
// handed over, played at the output's clock. The program steers the ring's
// fill from what this says of it (its fill, and how much it had received),
// as the desktop's audio callback is steered; here only the ring's edges
// are kept: it starts once the target is reached, waits for it again after
// running dry, and throws the oldest away above the high-water mark, once
// its fill has first come down to the target.
'use strict';

class InviteCard extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const o = options.processorOptions;
    this.channels = o.channels;
    this.rate = o.rate;
    this.capacity = Math.round(this.rate * 0.25);
    this.target = Math.max(1, Math.round(this.rate * o.target));
    this.highWater = Math.round(this.rate * 0.07);
    this.ring = new Float32Array(this.capacity * this.channels);
    this.received = 0; // frames handed over, since the start
    this.head = 0; // frames written into the ring
    this.tail = 0; // frames taken
    this.playing = false;
    this.settled = false; // the fill came down to the target since the start
    this.peak = 0; // the most it was asked to hold, before anything was thrown away
    this.discarded = 0;
    this.underruns = 0;
    this.silent = 0;
    this.quanta = 0;
    this.record = null;
    this.recorded = 0;
    this.port.onmessage = (event) => this.receive(event.data);
  }

  receive(message) {
    if (message.frames) return this.write(message.frames);
    if (message.record) {
      this.record = new Float32Array(Math.round(message.record * this.rate) * this.channels);
      this.recorded = 0;
    }
    if (message.resetPeak) this.peak = this.head - this.tail;
    if (message.dump) {
      const copy = this.record ? this.record.slice(0, this.recorded * this.channels) : new Float32Array(0);
      this.port.postMessage({dump: copy, underruns: this.underruns, discarded: this.discarded}, [copy.buffer]);
    }
  }

  write(samples) {
    let n = samples.length / this.channels;
    this.received += n;
    let from = 0;
    this.peak = Math.max(this.peak, this.head - this.tail + n);
    const room = this.capacity - (this.head - this.tail);
    if (n > room) {
      // The output is not taking frames: keep the newest.
      this.discarded += n - room;
      from = n - room;
      n = room;
    }
    for (let i = 0; i < n; ++i) {
      const at = ((this.head + i) % this.capacity) * this.channels;
      for (let c = 0; c < this.channels; ++c) this.ring[at + c] = samples[(from + i) * this.channels + c];
    }
    this.head += n;
  }

  process(inputs, outputs) {
    const out = outputs[0];
    const n = out[0].length;
    let fill = this.head - this.tail;
    // A backlog from the start-up (before the first play, and until the
    // fill first comes down) is played, not thrown away: it is the music's
    // first notes.
    if (fill > this.highWater && this.settled) {
      // The program stalled and caught up: the latency snaps back.
      this.discarded += fill - this.target;
      this.tail = this.head - this.target;
      fill = this.target;
    }
    if (!this.playing && fill >= this.target) this.playing = true;
    let i = 0;
    if (this.playing) {
      for (; i < n && this.tail < this.head; ++i, ++this.tail) {
        const at = (this.tail % this.capacity) * this.channels;
        for (let c = 0; c < this.channels; ++c) out[c][i] = this.ring[at + c];
      }
      if (i < n) {
        this.underruns++;
        this.playing = false;
      }
    }
    for (let k = i; k < n; ++k) for (let c = 0; c < this.channels; ++c) out[c][k] = 0;
    this.silent += n - i;
    // Down to the target, not merely under the mark: a backlog coming down
    // slowly crosses the mark with each batch handed over.
    if (this.playing && this.head - this.tail <= this.target) this.settled = true;
    if (this.record) {
      const room = this.record.length / this.channels - this.recorded;
      const m = Math.min(n, room);
      for (let k = 0; k < m; ++k)
        for (let c = 0; c < this.channels; ++c) this.record[(this.recorded + k) * this.channels + c] = out[c][k];
      this.recorded += m;
    }
    // A word on the ring every few quanta (about 12 ms), not one per quantum.
    if (++this.quanta % 4 === 0) {
      this.port.postMessage({received: this.received, fill: this.head - this.tail, playing: this.playing,
                             underruns: this.underruns, discarded: this.discarded, silent: this.silent,
                             peak: this.peak, at: currentTime + n / this.rate});
    }
    return true;
  }
}

registerProcessor('invite-card', InviteCard);
