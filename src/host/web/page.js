// The page's half of the web host: the canvas, keys and touches, the
// audio context and its worklet, the sound settings in the browser's
// storage. Linked in front of the program (--pre-js), so it shares its
// scope: HEAPU8 and FS are the program's own.
'use strict';

var inviteState = {
  keys: [],
  mode: 3,
  ended: false,
  firstFrame: false,
  firstGraphics: false,
  storageNoted: false,
  source: null, // the screen as the PC holds it, at its own size
  scaled: null, // the whole multiple, before the one smooth step
  geometry: 0, // eight ints on the program's heap
  console: '',
  audio: {
    wanted: null, // {rate, channels} of the card that plays
    context: null,
    node: null,
    ready: false,
    posted: 0, // frames handed to the worklet since it started
    report: null, // the worklet's latest word on its ring
    gesture: false,
    loaded: false, // the worklet's code is in the context
    silentNoted: false, // the page said it has no sound
    watching: false, // a look at whether the context runs is due
    ran: false, // the context has run
  },
};

Module.noInitialRun = false;
Module.print = function(text) { console.log(text); };
Module.printErr = function(text) { console.warn(text); };

function inviteParam(name) {
  try {
    return new URLSearchParams(window.location.search).get(name);
  } catch (e) {
    return null;
  }
}

// The page's notes, one line each, each said once.
function inviteNote(text) {
  var note = document.getElementById('note');
  if (!note) return;
  for (var line = note.firstChild; line; line = line.nextSibling) if (line.textContent === text) return;
  var added = document.createElement('span');
  added.textContent = text;
  if (note.firstChild) note.appendChild(document.createElement('br'));
  note.appendChild(added);
  inviteShow('note', true);
}

// --- settings folder and music --------------------------------------------

// The program's folder is in memory. Only the sound settings are kept in
// the browser's storage, as the page has always kept them (a database
// named after the folder, a record per file under its path); the music
// comes from the site on every visit, so a module an earlier release kept
// there is dropped.
var inviteFolder = '/leto';
var inviteSettingsFile = inviteFolder + '/MIDAS.CFG';
var inviteStoreName = 'FILE_DATA';

function inviteStorageFailed() {
  if (inviteState.storageNoted) return;
  inviteState.storageNoted = true;
  inviteNote('This browser does not keep the sound settings: they last for this visit only.');
}

function inviteOpenStore(done) {
  var request;
  try {
    request = indexedDB.open(inviteFolder, 21);
  } catch (e) {
    return done(e);
  }
  request.onupgradeneeded = function() {
    var db = request.result;
    var store = db.objectStoreNames.contains(inviteStoreName) ? request.transaction.objectStore(inviteStoreName)
                                                              : db.createObjectStore(inviteStoreName);
    if (!store.indexNames.contains('timestamp')) store.createIndex('timestamp', 'timestamp', {unique: false});
  };
  request.onsuccess = function() { done(null, request.result); };
  request.onerror = function(event) {
    event.preventDefault();
    done(request.error || new Error('refused'));
  };
}

// The stored settings into the folder.
function inviteLoadSettings(db, done) {
  try {
    var get = db.transaction(inviteStoreName, 'readonly').objectStore(inviteStoreName).get(inviteSettingsFile);
    get.onsuccess = function() {
      var record = get.result;
      if (record && record.contents) FS.writeFile(inviteSettingsFile, new Uint8Array(record.contents));
      done(null);
    };
    get.onerror = function(event) {
      event.preventDefault();
      done(get.error);
    };
  } catch (e) {
    done(e);
  }
}

// The folder's settings into the store, or their absence; nothing else stays.
function inviteSaveSettings(done) {
  var db = inviteState.store;
  if (!db) return done(new Error('no storage'));
  try {
    var bytes = null, stat = null;
    try {
      bytes = FS.readFile(inviteSettingsFile);
      stat = FS.stat(inviteSettingsFile);
    } catch (e) {
      bytes = null;
    }
    var transaction = db.transaction(inviteStoreName, 'readwrite');
    var store = transaction.objectStore(inviteStoreName);
    store.clear();
    if (bytes) store.put({timestamp: stat.mtime, mode: stat.mode, contents: bytes}, inviteSettingsFile);
    transaction.oncomplete = function() { done(null); };
    transaction.onabort = function() { done(transaction.error || new Error('aborted')); };
  } catch (e) {
    done(e);
  }
}

// What the single file carries: gzipped, then base64.
function inviteUnpack(base64) {
  var text = atob(base64), bytes = new Uint8Array(text.length);
  for (var i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i);
  var stream = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('gzip'));
  return new Response(stream).arrayBuffer().then(function(unpacked) { return new Uint8Array(unpacked); });
}

// The music: from the single file when the page is one, else from the site.
function inviteMusic() {
  var embedded = Module.inviteEmbedded;
  if (embedded) {
    var music = embedded.music;
    embedded.music = null;  // a copy goes into the folder; the text is not needed again
    return inviteUnpack(music);
  }
  return fetch('skyg1az.mod').then(function(response) {
    if (!response.ok) throw new Error('HTTP ' + response.status);
    return response.arrayBuffer();
  }).then(function(bytes) { return new Uint8Array(bytes); });
}

if (Module.inviteEmbedded) {
  Module.instantiateWasm = function(imports, receive) {
    if (typeof DecompressionStream === 'undefined') {
      inviteNote('This browser cannot unpack the page\'s program from this file (it has no DecompressionStream): ' +
                 'a newer browser runs it, or the page served over HTTP.');
      return {};
    }
    var wasm = Module.inviteEmbedded.wasm;
    Module.inviteEmbedded.wasm = null;
    inviteUnpack(wasm).then(function(bytes) {
      return WebAssembly.instantiate(bytes, imports);
    }).then(function(result) {
      receive(result.instance, result.module);
    }).catch(function(error) {
      console.error('invite: the program could not be started: ' + error.message);
    });
    return {};
  };
}

// Opened from disk, the site's page cannot load its program (browsers
// fetch nothing from file:// pages); the single file can.
if (window.location.protocol === 'file:' && !Module.inviteEmbedded) {
  inviteNote('Opened from disk, this page cannot run: browsers load its program only from a web server. ' +
             'Serve this folder over HTTP (bash scripts/web does, as does any static web host), or open ' +
             'leto-invite.html, the same page in one file, which runs from disk.');
  // Nothing is fetched and the program never starts, so nothing fails.
  Module.instantiateWasm = function() { return {}; };
}

Module.preRun = Module.preRun || [];
Module.preRun.push(function() {
  FS.mkdir(inviteFolder);
  FS.chdir(inviteFolder);
  inviteState.persistent = false;
  if (typeof indexedDB !== 'undefined') {
    addRunDependency('invite-settings');
    inviteOpenStore(function(error, db) {
      if (error) {
        inviteStorageFailed();
        return removeRunDependency('invite-settings');
      }
      inviteLoadSettings(db, function(error) {
        if (error) inviteStorageFailed();
        else {
          inviteState.store = db;
          inviteState.persistent = true;
        }
        removeRunDependency('invite-settings');
      });
    });
  } else {
    inviteStorageFailed();
  }
  addRunDependency('invite-music');
  inviteMusic().then(function(bytes) {
    FS.writeFile(inviteFolder + '/skyg1az.mod', bytes);
  }).catch(function(error) {
    // The program says what a missing module means on its own screen.
    console.warn('invite: the music could not be loaded: ' + error.message);
  }).finally(function() {
    removeRunDependency('invite-music');
  });
});

var invitePersistPending = false;
Module.invitePersist = function() {
  if (!inviteState.persistent || invitePersistPending) return;
  invitePersistPending = true;
  setTimeout(function() {
    invitePersistPending = false;
    inviteSaveSettings(function(error) {
      if (error) inviteStorageFailed();
    });
  }, 0);
};

function inviteSetupAgain() {
  try {
    FS.unlink(inviteSettingsFile);
  } catch (e) {
    // Not there: the next visit asks anyway.
  }
  if (!inviteState.persistent) return window.location.reload();
  inviteSaveSettings(function() { window.location.reload(); });
}

// --- time ------------------------------------------------------------------

Module.inviteSeed = function(out) {
  var seed = inviteParam('seed');
  if (!seed) return 0;
  var m = /^(\d{1,2}):(\d{1,2}):(\d{1,2})\.(\d{1,2})$/.exec(seed);
  if (!m) return 0;
  var parts = [+m[1], +m[2], +m[3], +m[4]];
  if (parts[0] > 23 || parts[1] > 59 || parts[2] > 59) return 0;
  for (var i = 0; i < 4; ++i) HEAPU8[out + i] = parts[i];
  return 1;
};

Module.inviteLocalTime = function(out) {
  var now = new Date();
  HEAPU8[out] = now.getHours();
  HEAPU8[out + 1] = now.getMinutes();
  HEAPU8[out + 2] = now.getSeconds();
  HEAPU8[out + 3] = Math.floor(now.getMilliseconds() / 10);
};

Module.inviteUltraSnd = function() {
  var value = inviteParam('ultrasnd');
  if (!value || !/^[0-9A-Fa-f]{3}(,[0-9]{1,2}){0,4}$/.test(value)) return 0;
  var size = lengthBytesUTF8(value) + 1;
  var at = _malloc(size);
  stringToUTF8(value, at, size);
  return at;
};

// --- keys and touches ------------------------------------------------------

// Scan code and character, as the BIOS keyboard buffer holds them.
var inviteNamedKeys = {
  ArrowUp: [0x48, 0], ArrowDown: [0x50, 0], ArrowLeft: [0x4B, 0], ArrowRight: [0x4D, 0],
  PageUp: [0x49, 0], PageDown: [0x51, 0], Home: [0x47, 0], End: [0x4F, 0],
  Enter: [0x1C, 0x0D], Escape: [0x01, 0x1B], Backspace: [0x0E, 0x08], Tab: [0x0F, 0x09],
};

function invitePush(scan, ascii) {
  if (inviteState.keys.length < 64) inviteState.keys.push(scan << 8 | ascii);
}

Module.inviteNextKey = function() {
  return inviteState.keys.length ? inviteState.keys.shift() : -1;
};

function inviteOnKey(event) {
  if (event.ctrlKey || event.altKey || event.metaKey) return;
  inviteStartAudio();
  if (inviteState.ended) return;
  // F for full screen while the intro runs: characters mean nothing to it
  // there, and in the setup dialog F is a hexadecimal digit.
  if ((event.key === 'f' || event.key === 'F') && inviteState.mode === 0x13) {
    inviteToggleFullscreen();
    event.preventDefault();
    return;
  }
  var named = inviteNamedKeys[event.key];
  if (named) {
    invitePush(named[0], named[1]);
    event.preventDefault();
    return;
  }
  if (event.key.length === 1) {
    var code = event.key.charCodeAt(0);
    if (code >= 32 && code < 127) {
      invitePush(_inviteScanCodeFor(code), code);
      event.preventDefault();
    }
  }
}

var inviteTouch = null;
function inviteOnTouchStart(event) {
  if (event.touches.length !== 1) return;
  inviteTouch = {x: event.touches[0].clientX, y: event.touches[0].clientY};
}
function inviteOnTouchEnd(event) {
  if (!inviteTouch || inviteState.ended) return;
  var t = event.changedTouches[0];
  var dx = t.clientX - inviteTouch.x, dy = t.clientY - inviteTouch.y;
  inviteTouch = null;
  if (Math.abs(dy) > 40 && Math.abs(dy) > Math.abs(dx)) {
    // A swipe up brings the next page, as a finger turns a page.
    if (dy < 0) invitePush(0x50, 0); else invitePush(0x48, 0);
  } else if (Math.abs(dx) < 10 && Math.abs(dy) < 10 && inviteState.mode !== 0x13) {
    invitePush(0x1C, 0x0D);
  }
  // No click and no double-tap zoom after a touch the page took; a touchend
  // the browser has already given to scrolling cannot be cancelled.
  if (event.cancelable) event.preventDefault();
}

function inviteToggleFullscreen() {
  var stage = document.getElementById('stage');
  try {
    if (document.fullscreenElement) document.exitFullscreen();
    else if (stage.requestFullscreen) stage.requestFullscreen().catch(function() {});
  } catch (e) {
    // Refused: the page stays as it is.
  }
}

// --- the picture and the controls ------------------------------------------

function inviteCanvas() { return document.getElementById('screen'); }

// A device with touch and no mouse or keyboard: the page says "tap".
var inviteTouchOnly = window.matchMedia ? window.matchMedia('(hover: none) and (pointer: coarse)') : null;
var inviteWords = null;

function inviteSayGestures() {
  var start = document.getElementById('start'), explain = document.getElementById('explain');
  if (!inviteWords) inviteWords = {start: start.textContent, explain: explain.textContent};
  var touch = !!(inviteTouchOnly && inviteTouchOnly.matches);
  start.textContent = touch ? 'tap: with sound' : inviteWords.start;
  explain.textContent = touch ? 'This is the intro\'s own sound setup, as it ran in 1996: a tap on each question ' +
      'takes the usual card (a swipe moves in the list); No Sound is at the bottom of the first list.'
    : inviteWords.explain;
  inviteLayout();
}

function inviteShow(id, shown) {
  var element = document.getElementById(id);
  if (!element || element.hidden === !shown) return;
  element.hidden = !shown;
  inviteLayout();
}

// The largest 4:3 picture the viewport holds with the controls below it
// or, where that leaves it larger (a wide screen, a phone on its side),
// beside it. The paragraph under them is scrolled to.
function inviteLayout() {
  var canvas = inviteCanvas(), controls = document.getElementById('controls'), top = document.getElementById('top');
  var stage = document.getElementById('stage');
  if (!canvas || !controls || !top || !stage) return;
  stage.style.left = stage.style.top = '';
  if (document.fullscreenElement) {
    canvas.style.width = canvas.style.height = '';
  } else {
    var style = getComputedStyle(top);
    var pad = parseFloat(style.paddingTop) || 0, gap = parseFloat(style.rowGap) || 0;
    var roomW = document.documentElement.clientWidth - 2 * pad, roomH = window.innerHeight - 2 * pad;
    var body = document.body;
    body.classList.remove('side');
    controls.style.width = Math.max(0, roomW) + 'px';
    var below = Math.min(roomW * 3 / 4, roomH - gap - controls.offsetHeight);
    // As wide as the picture, the controls may take more lines.
    controls.style.width = Math.max(0, Math.floor(below * 4 / 3)) + 'px';
    below = Math.min(below, roomH - gap - controls.offsetHeight);
    body.classList.add('side');
    controls.style.width = '';
    var beside = Math.min(roomH, (roomW - gap - controls.offsetWidth) * 3 / 4);
    if (controls.offsetHeight > roomH) beside = 0;
    var side = beside > below;
    body.classList.toggle('side', side);
    // Whole pixels at exactly 4:3.
    var h = 3 * Math.max(1, Math.floor((side ? beside : below) / 3)), w = h / 3 * 4;
    if (!side) controls.style.width = w + 'px';
    canvas.style.width = w + 'px';
    canvas.style.height = h + 'px';
    // Centring may leave it between device pixels, which blurs it.
    var ratio = window.devicePixelRatio || 1, at = canvas.getBoundingClientRect();
    stage.style.left = (Math.round(at.left * ratio) / ratio - at.left) + 'px';
    stage.style.top = (Math.round(at.top * ratio) / ratio - at.top) + 'px';
  }
  if (inviteFitCanvas()) inviteDraw();
}

function inviteFitCanvas() {
  var canvas = inviteCanvas();
  var ratio = window.devicePixelRatio || 1;
  var w = Math.max(1, Math.round(canvas.clientWidth * ratio));
  var h = Math.max(1, Math.round(canvas.clientHeight * ratio));
  if (canvas.width !== w || canvas.height !== h) {
    canvas.width = w;
    canvas.height = h;
    return true;
  }
  return false;
}

// The window's sharp scaling: each pixel repeated to the whole multiple
// that fits, then one smooth step to the picture, at 4:3.
function inviteDraw() {
  var source = inviteState.source;
  if (!source) return;
  var canvas = inviteCanvas();
  if (!inviteState.geometry) inviteState.geometry = _malloc(8 * 4);
  var g = inviteState.geometry >> 2;
  _inviteViewGeometry(canvas.width, canvas.height, source.width, source.height, inviteState.geometry);
  var px = HEAP32[g], py = HEAP32[g + 1], pw = HEAP32[g + 2], ph = HEAP32[g + 3];
  var sw = HEAP32[g + 4], sh = HEAP32[g + 5];
  var scaled = inviteState.scaled;
  if (!scaled) scaled = inviteState.scaled = document.createElement('canvas');
  if (scaled.width !== sw || scaled.height !== sh) {
    scaled.width = sw;
    scaled.height = sh;
  }
  var sc = scaled.getContext('2d');
  sc.imageSmoothingEnabled = false;
  sc.drawImage(source, 0, 0, sw, sh);
  var c = canvas.getContext('2d', {alpha: false});
  c.fillStyle = '#000';
  c.fillRect(0, 0, canvas.width, canvas.height);
  c.imageSmoothingEnabled = true;
  c.imageSmoothingQuality = 'low';
  c.drawImage(scaled, px, py, pw, ph);
}

Module.invitePresent = function(rgba, width, height, text) {
  var source = inviteState.source;
  if (!source) source = inviteState.source = document.createElement('canvas');
  if (source.width !== width || source.height !== height) {
    source.width = width;
    source.height = height;
  }
  var pixels = new Uint8ClampedArray(HEAPU8.buffer, rgba, width * height * 4);
  source.getContext('2d').putImageData(new ImageData(pixels, width, height), 0, 0);
  inviteFitCanvas();
  inviteDraw();
  // For the page's figures: the first picture of any kind, and the intro's own.
  if (!inviteState.firstFrame) {
    inviteState.firstFrame = true;
    performance.mark('invite-first-frame');
  }
  if (!text && !inviteState.firstGraphics) {
    inviteState.firstGraphics = true;
    performance.mark('invite-first-graphics');
  }
};

Module.inviteModeChanged = function(mode) { inviteState.mode = mode; };

// While the sound setup asks, a line by the picture says what it is.
Module.inviteSetupShowing = function(showing) {
  inviteState.setupShowing = !!showing;
  inviteShow('explain', !!showing);
};

Module.inviteConsole = function(text) { inviteState.console += text; };

// For checks from outside: the screen at its own size, and the text screen.
Module.inviteScreenPixels = function() {
  var s = inviteState.source;
  return s ? Array.from(s.getContext('2d').getImageData(0, 0, s.width, s.height).data) : [];
};

Module.inviteWaitFrame = function() {
  return new Promise(function(resolve) {
    // An animation frame while the page shows; a timer while it is hidden,
    // when animation frames stop, so the music and the clock go on.
    var done = false;
    function go() {
      if (done) return;
      done = true;
      resolve();
    }
    if (document.hidden) setTimeout(go, 20);
    else {
      requestAnimationFrame(go);
      setTimeout(go, 100);
    }
  });
};

Module.inviteEnded = function(code, why) {
  inviteState.ended = true;
  inviteState.exitCode = code;
  if (why) console.warn('invite: ' + why);
  inviteShow('explain', false);
  inviteShow('start', false);
  inviteShow('again', true);
  inviteShow('esc', false);
  Module.inviteAudioClose();
  inviteCloseContext();
};

// --- sound -----------------------------------------------------------------

Module.inviteHasAudio = function() {
  return (typeof AudioContext !== 'undefined' && typeof AudioWorkletNode !== 'undefined') ? 1 : 0;
};

function inviteStartAudio() {
  var a = inviteState.audio;
  // After the end the credits are silent: a click there opens nothing.
  if (inviteState.ended) return;
  a.gesture = true;
  inviteShow('start', false);
  inviteOpenContext();
  if (a.context && a.context.state === 'suspended') a.context.resume().catch(function() {});
  inviteWatchContext();
}

// Said once, on the page: the intro goes on without sound.
function inviteNoSound(why) {
  var a = inviteState.audio;
  console.warn('invite: no sound: ' + why);
  if (a.silentNoted) return;
  a.silentNoted = true;
  inviteNote('No sound here: this browser gives the page no audio output, so the intro runs silent.');
}

// A context that a gesture should have started but that never runs: no
// audio output (none on the machine, or the browser's sound turned off).
// A gesture that lets no sound start (Esc, in browsers that follow the
// rules for activation) proves nothing.
function inviteWatchContext() {
  var a = inviteState.audio;
  if (a.watching || a.silentNoted || a.ran) return;
  if (navigator.userActivation && !navigator.userActivation.hasBeenActive) return;
  a.watching = true;
  setTimeout(function() {
    a.watching = false;
    if (!a.context || a.ran || inviteState.ended) return;
    if (a.context.state === 'running') a.ran = true;
    else inviteNoSound('the audio context did not start (' + a.context.state + ')');
  }, 3000);
}

// The context starts on the first click or key, at the card's rate when a
// card plays, else at 44.1 kHz (what the cards play unless told otherwise),
// and the worklet's code is loaded then: a card that opens later, inside a
// start-up that does not yield to the browser, gets its node at once and
// is heard from its first frame.
function inviteOpenContext() {
  var a = inviteState.audio;
  if (!a.gesture || a.context) return;
  var rate = a.wanted ? a.wanted.rate : 44100;
  var context;
  try {
    context = new AudioContext({sampleRate: rate, latencyHint: 'interactive'});
  } catch (e) {
    inviteNoSound(e.message);
    return;
  }
  a.context = context;
  a.loaded = false;
  context.onstatechange = function() { if (context.state === 'running') a.ran = true; };
  context.audioWorklet.addModule(inviteWorkletUrl()).then(function() {
    if (a.context !== context) return;
    a.loaded = true;
    inviteMakeNode();
  }).catch(function(error) {
    // A context closed meanwhile (the program ended, or a card at another
    // rate came) takes its loading down with it: nothing was lost.
    if (a.context !== context) return;
    inviteNoSound(error.message);
  });
}

// The worklet's code: the site's file, or in the single file the text it
// carries as a data: URL (a page from disk may not load a Blob's URL into
// a worklet).
function inviteWorkletUrl() {
  var embedded = Module.inviteEmbedded;
  if (!embedded) return 'invite-worklet.js';
  return 'data:text/javascript;charset=utf-8,' + encodeURIComponent(embedded.worklet);
}

// The card's node, in a context at the card's rate: the worklet plays the
// card's frames as they are.
function inviteMakeNode() {
  var a = inviteState.audio;
  if (!a.wanted || !a.context || !a.loaded || a.node) return;
  var wanted = a.wanted;
  if (a.context.sampleRate !== wanted.rate) {
    inviteCloseContext();
    inviteOpenContext();
    return;
  }
  var node = new AudioWorkletNode(a.context, 'invite-card', {
    numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [wanted.channels],
    processorOptions: {channels: wanted.channels, rate: wanted.rate, target: 0.024},
  });
  node.port.onmessage = function(event) {
    if (event.data.dump) a.dump = event.data;
    else a.report = event.data;
  };
  node.connect(a.context.destination);
  a.node = node;
  a.posted = 0;
  a.report = null;
  a.ready = true;
}

function inviteDropNode() {
  var a = inviteState.audio;
  if (a.node) a.node.disconnect();
  a.node = null;
  a.ready = false;
}

function inviteCloseContext() {
  var a = inviteState.audio;
  inviteDropNode();
  if (a.context) a.context.close().catch(function() {});
  a.context = null;
  a.loaded = false;
}

Module.inviteAudioOpen = function(rate, channels) {
  if (!Module.inviteHasAudio()) return 0;
  var a = inviteState.audio;
  inviteDropNode();
  a.wanted = {rate: rate, channels: channels};
  if (a.context) inviteMakeNode();
  else inviteOpenContext();
  return 1;
};

// The worklet's ring as the steering sees it: its fill when it last said,
// plus what was handed over since, less what the output took since; -1
// while nothing is heard, so that nothing piles up.
Module.inviteAudioFill = function() {
  var a = inviteState.audio;
  // A hidden page plays on, as a music player would; a suspended context
  // (before the first click, or frozen) takes nothing.
  if (!a.ready || !a.context || a.context.state !== 'running') return -1;
  var r = a.report;
  if (!r) return a.posted;
  var fill = r.fill + (a.posted - r.received);
  if (r.playing) fill -= Math.max(0, a.context.currentTime - r.at) * a.wanted.rate;
  return Math.max(0, Math.round(fill));
};

Module.inviteAudioPost = function(samples, frames) {
  var a = inviteState.audio;
  if (!a.ready) return;
  var count = frames * a.wanted.channels;
  var copy = new Float32Array(count);
  copy.set(HEAPF32.subarray(samples >> 2, (samples >> 2) + count));
  a.node.port.postMessage({frames: copy}, [copy.buffer]);
  a.posted += frames;
};

// The card stopped: its node goes; the context waits for the next card.
Module.inviteAudioClose = function() {
  inviteDropNode();
  inviteState.audio.wanted = null;
};

// For checks from outside: keep a copy of what the worklet plays.
Module.inviteRecordAudio = function(seconds) {
  var a = inviteState.audio;
  if (a.node) a.node.port.postMessage({record: seconds});
};
Module.inviteAudioReport = function() { return inviteState.audio.report; };
// Asks for the copy; it arrives as Module.inviteAudioDumped().
Module.inviteAudioDump = function() {
  var a = inviteState.audio;
  a.dump = null;
  if (a.node) a.node.port.postMessage({dump: true});
};
Module.inviteAudioDumped = function() { return inviteState.audio.dump; };

// --- the page --------------------------------------------------------------

window.addEventListener('DOMContentLoaded', function() {
  var canvas = inviteCanvas();
  document.addEventListener('keydown', inviteOnKey);
  // Any click or tap, on a button or anywhere else, starts the sound.
  document.addEventListener('click', inviteStartAudio, true);
  document.addEventListener('touchend', inviteStartAudio, {capture: true, passive: true});
  canvas.addEventListener('click', function() { canvas.focus(); });
  canvas.addEventListener('dblclick', inviteToggleFullscreen);
  canvas.addEventListener('touchstart', inviteOnTouchStart, {passive: true});
  canvas.addEventListener('touchend', inviteOnTouchEnd);
  document.getElementById('fullscreen').addEventListener('click', inviteToggleFullscreen);
  document.getElementById('esc').addEventListener('click', function() { invitePush(0x01, 0x1B); });
  document.getElementById('setup').addEventListener('click', inviteSetupAgain);
  document.getElementById('again').addEventListener('click', function() { window.location.reload(); });
  window.addEventListener('resize', inviteLayout);
  document.addEventListener('fullscreenchange', inviteLayout);
  if (inviteTouchOnly) {
    if (inviteTouchOnly.addEventListener) inviteTouchOnly.addEventListener('change', inviteSayGestures);
    else if (inviteTouchOnly.addListener) inviteTouchOnly.addListener(inviteSayGestures);
  }
  inviteSayGestures();
});
