// The worklet's ring under node: its processor class run in a context of
// its own with the few globals an AudioWorkletGlobalScope gives it, fed
// frames and asked for render quanta as the audio thread would.
//
// usage: node worklet_test.js INVITE_WORKLET_JS
'use strict';
const assert = require('assert');
const fs = require('fs');
const vm = require('vm');

const RATE = 44100;
const QUANTUM = 128;
const source = fs.readFileSync(process.argv[2], 'utf8');

// A processor with its port, and a counter in each frame: frame k of the
// stream holds k, so what was played and in what order shows.
function makeCard(channels = 1) {
  const scope = {currentTime: 0, Math, Float32Array};
  scope.AudioWorkletProcessor = class {
    constructor() {
      this.port = {sent: [], postMessage(m) { this.sent.push(m); }};
    }
  };
  scope.registerProcessor = (name, cls) => { scope.registered = cls; };
  vm.runInNewContext(source, scope);
  const card = new scope.registered({processorOptions: {channels, rate: RATE, target: 0.024}});
  let next = 0;
  const played = [];
  return {
    card,
    played,
    hand(frames) {
      const samples = new Float32Array(frames * channels);
      for (let i = 0; i < frames; ++i) for (let c = 0; c < channels; ++c) samples[i * channels + c] = next + i;
      next += frames;
      card.port.onmessage({data: {frames: samples}});
    },
    render(quanta = 1) {
      for (let q = 0; q < quanta; ++q) {
        const out = [];
        for (let c = 0; c < channels; ++c) out.push(new Float32Array(QUANTUM).fill(-1));
        card.process([], [out]);
        scope.currentTime += QUANTUM / RATE;
        for (let i = 0; i < QUANTUM; ++i) played.push(out[0][i]);
      }
    },
    report() { return card.port.sent.filter((m) => 'fill' in m).pop(); },
  };
}

const ms = (t) => Math.round(RATE * t / 1000);
const checks = [];
function check(name, body) { checks.push([name, body]); }

// The start-up backlog, handed over before the first quantum, is played
// frame for frame, however long it is (the ring holds a quarter second).
check('a start-up backlog is played whole', () => {
  for (const backlog of [ms(30), ms(69), ms(100), ms(240)]) {
    const t = makeCard(2);
    t.hand(backlog);
    t.render(Math.ceil(backlog / QUANTUM));
    const heard = t.played.slice(0, backlog);
    assert.strictEqual(t.card.discarded, 0, `${backlog} frames of backlog: ${t.card.discarded} discarded`);
    assert.deepStrictEqual(heard, Array.from({length: backlog}, (_, k) => k), `${backlog} frames of backlog`);
  }
});

// Played at the output's pace, with the program handing over a little
// less than it takes in batches of several quanta, the start-up backlog
// comes down across the high-water mark; once it is down to the target, a
// stall's backlog above the mark snaps back to the target.
check('the snap applies once the fill has come down', () => {
  const t = makeCard();
  t.hand(ms(100));
  let quanta = 0;
  while (t.card.head - t.card.tail > t.card.target) {
    t.hand(4 * QUANTUM - 32);
    t.render(4);
    assert((quanta += 4) < 4000, 'the fill never came down');
  }
  assert.strictEqual(t.card.discarded, 0, 'frames were thrown away while the backlog came down');
  const before = t.card.head - t.card.tail;
  t.hand(ms(120));
  t.render();
  const target = t.card.target;
  assert.strictEqual(t.card.discarded, before + ms(120) - target, 'the stall\'s backlog was not cut to the target');
  assert.strictEqual(t.card.head - t.card.tail, target - QUANTUM);
  // The newest frames are the ones kept: the last quantum played ends the stream.
  const last = t.played[t.played.length - 1];
  assert.strictEqual(last, t.card.received - target + QUANTUM - 1);
});

// The ring starts once the target is reached, and after running dry waits
// for it again.
check('the target starts it, running dry stops it', () => {
  const t = makeCard();
  t.hand(t.card.target - 1);
  t.render();
  assert(t.played.every((v) => v === 0) && t.card.tail === 0, 'it played before the target was reached');
  t.hand(1);
  t.render(Math.ceil(t.card.target / QUANTUM));
  assert.strictEqual(t.card.underruns, 1);
  assert.strictEqual(t.card.playing, false);
  t.hand(QUANTUM);
  t.render();
  assert.strictEqual(t.card.tail, t.card.target, 'it played on below the target after running dry');
});

// More than the ring holds: the newest are kept, and the word on the ring
// says how much it was asked to hold, which the ring's size does not bound.
check('an overflow keeps the newest and shows in the peak', () => {
  const t = makeCard();
  const capacity = t.card.capacity;
  t.hand(capacity + 1000);
  assert.strictEqual(t.card.discarded, 1000);
  t.render(4);
  const r = t.report();
  assert(r, 'no word on the ring after four quanta');
  assert.strictEqual(r.peak, capacity + 1000);
  assert(r.fill <= capacity);
  assert.strictEqual(t.played[0], 1000, 'the oldest frames were kept');
  t.card.port.onmessage({data: {resetPeak: true}});
  t.render(4);
  assert.strictEqual(t.report().peak, t.card.head - t.card.tail + 4 * QUANTUM);
});

let failed = 0;
for (const [name, body] of checks) {
  try {
    body();
    console.log(`ok   ${name}`);
  } catch (error) {
    failed++;
    console.log(`FAIL ${name}: ${error.message}`);
  }
}
console.log(`worklet_test: ${failed} of ${checks.length} checks failed`);
process.exit(failed ? 1 : 0);
