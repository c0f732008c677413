// The host's side of the page, in the game's worker (linked with --js-library): the clock,
// which stops while the page is paused; the keys and focus changes the page sends, queued
// for the host; the picture, drawn on the canvas the page handed over (or sent to the page
// to draw, where the browser cannot hand a canvas to a worker); the sound, sent to the
// page's audio worklet (or to the page itself). The page (page.js) does everything that
// needs the document. The host calls the qpage_ functions; what tests and measurements read
// is kept in QPage.stats and sent to the page when it asks.

var LibraryQuastrellWorker = {
  $QPage__postset: 'QPage.init();',
  $QPage: {
    // The clock: milliseconds since start, less the time spent paused.
    start: 0,
    pausedAt: -1,
    pausedTotal: 0,
    events: [],
    wakeUp: null,
    // The host's timers by number, and the one its sleep waits for.
    timers: {},
    timerCount: 0,
    waitingFor: 0,
    // The picture as the page shows it (an ImageData at the picture's own size), and where
    // it goes: `canvas` is the page's, handed over; `source` holds the picture at its own
    // size and is drawn onto `canvas` at whole multiples. `toPage`: the page draws.
    image: null,
    canvas: null,
    context: null,
    source: null,
    sourceContext: null,
    toPage: false,
    boxWidth: 0,
    boxHeight: 0,
    // The audio clock as the page last read it (null while no audio runs), and the port of
    // the page's audio worklet (null: blocks go to the page).
    audio: null,
    port: null,
    // Whether the page has an audio context on its way (made on a gesture, or resuming).
    audioContext: false,
    // What the page says before the game starts (`setup`: a key script to replay, and its
    // name), and the player's choice of reduced flashing.
    setup: null,
    reduceFlashing: false,
    // Measurements: a bounded record of what happened.
    keep: 8192,
    stats: null,

    init: function() {
      QPage.start = performance.now();
      QPage.params = new URLSearchParams(self.location.search);
      QPage.stats = {keys: [], passes: [], audio: [], jumps: [], screenTime: 0, clock: 0,
                     still: false,
                     samples: QPage.params.has('test') ? [] : null};
      self.addEventListener('message', QPage.onMessage);
      // A .wasm that is missing or broken aborts the start: the page says so in one line.
      Module['onAbort'] = function(what) {
        postMessage({t: 'failed', what: String(what)});
      };
    },

    realMs: function() {
      var t = QPage.pausedAt >= 0 ? QPage.pausedAt : performance.now();
      return t - QPage.start - QPage.pausedTotal;
    },

    // The page's performance.now() (each side has its own time origin).
    pageNow: function(origin) {
      return performance.now() + performance.timeOrigin - origin;
    },

    // The audio clock now, in seconds, from the page's last reading of it.
    audioNow: function() {
      var a = QPage.audio;
      return a.seconds + (QPage.pageNow(a.origin) - a.stamp) / 1000;
    },

    // One more entry of a bounded record.
    record: function(log, entry) {
      log.push(entry);
      if (log.length > QPage.keep) log.splice(0, log.length - QPage.keep);
    },

    wake: function() {
      if (!QPage.wakeUp) return;
      var w = QPage.wakeUp;
      QPage.wakeUp = null;
      QPage.waitingFor = 0;
      w();
    },

    push: function(kind, code, key) {
      QPage.events.push({kind: kind, code: code, key: key});
      QPage.wake();
    },

    onMessage: function(e) {
      var m = e.data;
      switch (m.t) {
        case 'key':
          QPage.push(m.kind, m.code, m.key);
          break;
        case 'pause':
          if (QPage.pausedAt < 0) QPage.pausedAt = performance.now();
          if (m.keep && QPage.setup) _qweb_keep_run();  // hidden: the run as it is now, kept
          QPage.push(3, '', '');
          break;
        case 'resume':
          QPage.stats.still = false;
          if (QPage.pausedAt >= 0) {
            QPage.pausedTotal += performance.now() - QPage.pausedAt;
            QPage.pausedAt = -1;
          }
          QPage.wake();
          break;
        case 'canvas':
          QPage.toPage = !m.canvas;
          if (m.canvas) {
            QPage.canvas = m.canvas;
            QPage.context = m.canvas.getContext('2d', {alpha: false});
            QPage.source = new OffscreenCanvas(1, 1);
            QPage.sourceContext = QPage.source.getContext('2d', {alpha: false});
          }
          QPage.present(true);
          break;
        case 'box':
          QPage.boxWidth = m.width;
          QPage.boxHeight = m.height;
          QPage.present(true);
          break;
        case 'audio':
          var starts = m.running && !QPage.audio;
          QPage.audio = m.running ? m : null;
          QPage.audioContext = !!m.context;
          if (starts) QPage.wake();
          break;
        case 'setup':
          // The page's address comes with it: served from the offline cache, the worker's own
          // address has no query.
          QPage.params = new URLSearchParams(m.search);
          if (QPage.params.has('test') && !QPage.stats.samples) QPage.stats.samples = [];
          QPage.setup = m;
          QPage.reduceFlashing = !!m.reduceFlashing;
          QPage.wake();
          break;
        case 'settings':
          QPage.reduceFlashing = !!m.reduceFlashing;
          QPage.wake();
          break;
        case 'port':
          QPage.port = m.port;
          break;
        case 'ask':
          postMessage({t: 'answer', id: m.id, value: QPage.answer(m.what)});
          break;
      }
    },

    answer: function(what) {
      if (Array.isArray(what)) return what.map(QPage.answer);
      if (what === 'realMs') return QPage.realMs();
      if (what === 'run') return UTF8ToString(_qweb_run_script());
      if (what === 'reduceFlashing') return QPage.reduceFlashing;
      if (what === 'source' || what === 'screen') {
        var d, w, h;
        if (what === 'source') {
          d = QPage.image.data, w = QPage.image.width, h = QPage.image.height;
        } else {
          w = QPage.canvas.width, h = QPage.canvas.height;
          d = QPage.context.getImageData(0, 0, w, h).data;
        }
        var out = new Array(w * h);
        for (var i = 0; i < out.length; ++i) {
          out[i] = (d[4 * i] << 16) | (d[4 * i + 1] << 8) | d[4 * i + 2];
        }
        return {width: w, height: h, pixels: out};
      }
      return QPage.stats[what];
    },

    // The picture's area (all of it when `whole`) where it is shown: onto the handed-over
    // canvas at whole multiples (the largest that fit the page's box in device pixels; the
    // page's own scaling takes it to the box's exact size), or to the page.
    present: function(whole, x, y, w, h) {
      var image = QPage.image;
      if (!image) return;
      if (whole) x = 0, y = 0, w = image.width, h = image.height;
      if (QPage.toPage) {
        var rect = new Uint8ClampedArray(w * h * 4);
        for (var row = 0; row < h; ++row) {
          var from = ((y + row) * image.width + x) * 4;
          rect.set(image.data.subarray(from, from + w * 4), row * w * 4);
        }
        postMessage({t: 'frame', width: image.width, height: image.height, x: x, y: y, w: w,
                     h: h, pixels: rect}, [rect.buffer]);
        return;
      }
      if (!QPage.canvas) return;
      var source = QPage.source, canvas = QPage.canvas;
      if (source.width !== image.width || source.height !== image.height) {
        source.width = image.width;
        source.height = image.height;
        whole = true, x = 0, y = 0, w = image.width, h = image.height;
      }
      var kx = Math.max(1, Math.floor(QPage.boxWidth / image.width));
      var ky = Math.max(1, Math.floor(QPage.boxHeight / image.height));
      if (canvas.width !== image.width * kx || canvas.height !== image.height * ky) {
        canvas.width = image.width * kx;
        canvas.height = image.height * ky;
        QPage.context = canvas.getContext('2d', {alpha: false});
        whole = true, x = 0, y = 0, w = image.width, h = image.height;
      }
      QPage.sourceContext.putImageData(image, 0, 0, x, y, w, h);
      QPage.context.imageSmoothingEnabled = false;
      QPage.context.drawImage(source, x, y, w, h, x * kx, y * ky, w * kx, h * ky);
    },
  },

  qpage_real_ms: function() {
    return QPage.realMs();
  },

  qpage_paused: function() {
    return QPage.pausedAt >= 0 ? 1 : 0;
  },

  qpage_start_timer: function(ms) {
    var id = ++QPage.timerCount;
    QPage.timers[id] = setTimeout(function() {
      delete QPage.timers[id];
      if (QPage.waitingFor === id) QPage.wake();
    }, ms);
    return id;
  },

  qpage_cancel_timer: function(id) {
    clearTimeout(QPage.timers[id]);
    delete QPage.timers[id];
  },

  // Events already waiting: no sleep at all. A timer that has fired already: once round
  // the event loop.
  qpage_sleep__deps: ['$Asyncify'],
  qpage_sleep: function(id) {
    return Asyncify.handleSleep(function(wakeUp) {
      if (QPage.events.length > 0) {
        wakeUp();
      } else if (!(id in QPage.timers)) {
        setTimeout(wakeUp, 0);
      } else {
        QPage.wakeUp = wakeUp;
        QPage.waitingFor = id;
      }
    });
  },

  qpage_next_event: function(code, key, size) {
    var e = QPage.events.shift();
    if (!e) return 0;
    stringToUTF8(e.code || '', code, size);
    stringToUTF8(e.key || '', key, size);
    return e.kind;
  },

  // Only the changed area is taken and shown.
  qpage_draw: function(rgba, width, height, x, y, w, h) {
    var first = !QPage.image;
    if (first || QPage.image.width !== width || QPage.image.height !== height) {
      QPage.image = new ImageData(width, height);
      x = 0, y = 0, w = width, h = height;
    }
    var from = y * width * 4, to = (y + h) * width * 4;
    QPage.image.data.set(HEAPU8.subarray(rgba + from, rgba + to), from);
    QPage.present(false, x, y, w, h);
    if (first) postMessage({t: 'first', at: performance.now() + performance.timeOrigin});
  },

  // The audio clock now, from the page's last reading of it.
  qpage_audio_seconds: function() {
    if (!QPage.audio || QPage.pausedAt >= 0) return -1;
    return QPage.audioNow();
  },

  qpage_audio_starting: function() {
    return QPage.audioContext ? 1 : 0;
  },

  qpage_audio_through_page: function() {
    return QPage.port ? 0 : 1;
  },

  qpage_reduce_flashing: function() {
    return QPage.reduceFlashing ? 1 : 0;
  },

  // Whether the page's first message (whether the run is a replay) has come.
  qpage_has_setup: function() {
    return QPage.setup ? 1 : 0;
  },

  // The key script to replay ("" for none), what to call it, or the run to go on with, into
  // a buffer of `size` bytes; returns the bytes it needs (with the NUL), so a short buffer can be tried again.
  qpage_replay: function(which, out, size) {
    var setup = QPage.setup;
    var text = (which === 2 ? setup.resume : which ? setup.replayName : setup.replay) || '';
    var need = lengthBytesUTF8(text) + 1;
    if (need <= size) stringToUTF8(text, out, size);
    return need;
  },

  qpage_fail: function(line) {
    postMessage({t: 'message', text: UTF8ToString(line)});
  },

  qpage_play_audio: function(samples, count, at, first) {
    var a = QPage.audio;
    if (!a) return;
    var data = HEAPF32.slice(samples >> 2, (samples >> 2) + count);
    // How long after the game made it the first sample is heard, in ms.
    var behind = (at - QPage.audioNow() + a.base + a.output) * 1000 + QPage.realMs() - first / 48;
    QPage.record(QPage.stats.audio, {first: first, count: count, at: at, behind: behind});
    if (QPage.stats.samples && QPage.stats.samples.length < 2000) {
      QPage.stats.samples.push({first: first, data: Array.from(data)});
    }
    var block = {t: 'sound', at: at, first: first, samples: data};
    if (QPage.port) QPage.port.postMessage(block, [data.buffer]);
    else postMessage(block, [data.buffer]);
  },

  // A resumed run is handed over paused: the clock stops here at once, and the page shows
  // its pause notice.
  qpage_pause_here: function() {
    if (QPage.pausedAt < 0) QPage.pausedAt = performance.now();
    postMessage({t: 'hold'});
  },

  qpage_warn: function(line) {
    postMessage({t: 'warn', text: UTF8ToString(line)});
  },

  qpage_keep_run: function(script) {
    postMessage({t: 'kept', text: UTF8ToString(script)});
  },

  qpage_rest_audio: function(rest) {
    postMessage({t: 'rest', rest: !!rest});
  },

  qpage_start_seconds_of_day: function() {
    var clock = QPage.params.get('clock');
    if (clock !== null && /^\d+$/.test(clock)) return Number(clock) % 86400;
    var d = new Date();
    return d.getHours() * 3600 + d.getMinutes() * 60 + d.getSeconds();
  },

  qpage_note_key: function(time, key, down) {
    QPage.record(QPage.stats.keys, [time, key, down]);
  },

  qpage_note_pass: function(time) {
    QPage.record(QPage.stats.passes, [time, QPage.realMs()]);
  },

  qpage_note_sleep: function(screenTime, clock, still) {
    QPage.stats.screenTime = screenTime;
    QPage.stats.clock = clock;
    QPage.stats.still = still !== 0;
  },

  qpage_note_jump: function(by) {
    QPage.record(QPage.stats.jumps, [QPage.realMs(), by]);
  },

  qpage_ended: function() {
    postMessage({t: 'ended'});
  },
};

autoAddDeps(LibraryQuastrellWorker, '$QPage');
mergeInto(LibraryManager.library, LibraryQuastrellWorker);
