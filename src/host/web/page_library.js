// The page's side of the web host (linked with --js-library): its clock, which stops while
// the page is paused; the keys and focus changes, queued for the host; the canvas, sized to
// the window at 4:3 with sharp pixels; Web Audio; the pause overlay, fullscreen and the
// touch buttons. The host calls the qpage_ functions; everything else runs on the page's
// own events. What tests and measurements read is kept in `window.quastrell`.

var LibraryQuastrellPage = {
  $QPage__postset: 'QPage.init();',
  $QPage: {
    // The clock: milliseconds since start, less the time spent paused.
    start: 0,
    pausedAt: -1,
    pausedTotal: 0,
    events: [],
    wakeUp: null,
    timer: 0,
    ended: false,
    // The canvas: `source` holds the picture at its own size, `screen` shows it at whole
    // multiples of that, and the page's own scaling takes it to the exact 4:3 box.
    screen: null,
    context: null,
    source: null,
    sourceContext: null,
    image: null,
    drawn: false,
    audio: null,
    audioWanted: true,
    // Measurements: a bounded record of what happened (see window.quastrell).
    keep: 8192,
    test: null,

    init: function() {
      QPage.start = performance.now();
      var params = new URLSearchParams(location.search);
      QPage.params = params;
      var stats = {keys: [], passes: [], audio: [], firstDraw: -1, scriptStart: -1,
                   screenTime: 0, samples: params.has('test') ? [] : null};
      window.quastrell = QPage.test = stats;
      stats.scriptStart = performance.now();
      stats.pause = function() { QPage.pause(); };
      stats.resume = function() { QPage.resume(); };
      stats.realMs = function() { return QPage.realMs(); };
      stats.paused = function() { return QPage.pausedAt >= 0; };
      stats.readCanvas = function(which) {
        var c = which === 'source' ? QPage.source : QPage.screen;
        var ctx = which === 'source' ? QPage.sourceContext : QPage.context;
        var d = ctx.getImageData(0, 0, c.width, c.height).data;
        var out = new Array(c.width * c.height);
        for (var i = 0; i < out.length; ++i) {
          out[i] = (d[4 * i] << 16) | (d[4 * i + 1] << 8) | d[4 * i + 2];
        }
        return {width: c.width, height: c.height, pixels: out};
      };

      QPage.screen = document.getElementById('screen');
      QPage.context = QPage.screen.getContext('2d', {alpha: false});
      QPage.source = document.createElement('canvas');
      QPage.sourceContext = QPage.source.getContext('2d', {alpha: false});
      QPage.overlay = document.getElementById('overlay');
      QPage.box = document.getElementById('box');

      window.addEventListener('keydown', QPage.onKeyDown);
      window.addEventListener('keyup', QPage.onKeyUp);
      window.addEventListener('blur', function() { QPage.pause(); });
      document.addEventListener('visibilitychange', function() {
        if (document.hidden) QPage.pause();
      });
      window.addEventListener('resize', QPage.layout);
      document.addEventListener('fullscreenchange', QPage.layout);
      QPage.overlay.addEventListener('pointerdown', function(e) {
        e.preventDefault();
        QPage.gesture();
        if (QPage.ended) location.reload();
        else QPage.resume();
      });
      var full = document.getElementById('fullscreen');
      if (full) full.addEventListener('click', QPage.toggleFullscreen);
      QPage.touchControls();
      QPage.layout();
    },

    realMs: function() {
      var t = QPage.pausedAt >= 0 ? QPage.pausedAt : performance.now();
      return t - QPage.start - QPage.pausedTotal;
    },

    wake: function() {
      if (!QPage.wakeUp) return;
      var w = QPage.wakeUp;
      QPage.wakeUp = null;
      clearTimeout(QPage.timer);
      w();
    },

    push: function(kind, code, key) {
      QPage.events.push({kind: kind, code: code, key: key});
      QPage.wake();
    },

    // A user's gesture: the only moment a browser lets audio start.
    gesture: function() {
      if (QPage.audio === null) {
        try {
          QPage.audio = new AudioContext({sampleRate: 48000, latencyHint: 'interactive'});
        } catch (e) {
          QPage.audio = false;  // no audio: the game plays silently
          return;
        }
      }
      if (QPage.audio && QPage.audioWanted && QPage.pausedAt < 0 &&
          QPage.audio.state === 'suspended') {
        QPage.audio.resume();
      }
    },

    onKeyDown: function(e) {
      if (e.ctrlKey || e.altKey || e.metaKey) return;  // the browser's own shortcuts
      if (e.code === 'F11') {
        e.preventDefault();
        if (!e.repeat) QPage.toggleFullscreen();
        return;
      }
      QPage.gesture();
      if (QPage.ended) {
        location.reload();
        return;
      }
      if (QPage.pausedAt >= 0) {  // the key that resumes goes no further
        e.preventDefault();
        if (!e.repeat) QPage.resume();
        return;
      }
      if (!/^F\d+$/.test(e.key)) e.preventDefault();  // no scrolling, no find-as-you-type
      if (!e.repeat) QPage.push(1, e.code, e.key);
    },

    onKeyUp: function(e) {
      QPage.push(2, e.code, e.key);
    },

    pause: function() {
      if (QPage.pausedAt >= 0 || QPage.ended) return;
      QPage.pausedAt = performance.now();
      if (QPage.audio && QPage.audio.state === 'running') QPage.audio.suspend();
      QPage.overlay.innerHTML = 'Paused<br><small>Press a key or click here to go on</small>';
      QPage.overlay.hidden = false;
      QPage.push(3, '', '');
    },

    resume: function() {
      if (QPage.pausedAt < 0) return;
      QPage.pausedTotal += performance.now() - QPage.pausedAt;
      QPage.pausedAt = -1;
      QPage.overlay.hidden = true;
      if (QPage.audio && QPage.audioWanted) QPage.audio.resume();
      QPage.wake();
    },

    toggleFullscreen: function() {
      if (document.fullscreenElement) document.exitFullscreen();
      else if (QPage.box.parentNode.requestFullscreen) QPage.box.parentNode.requestFullscreen();
    },

    // Left, right and fire as the keypad's 4, 6 and 8; a tap on the picture is a P, which
    // goes on at every prompt and plays at the title.
    touchControls: function() {
      var touch = document.getElementById('touch');
      if (!touch) return;
      if (window.matchMedia('(pointer: coarse)').matches) touch.hidden = false;
      var buttons = touch.querySelectorAll('button[data-code]');
      for (var i = 0; i < buttons.length; ++i) {
        (function(b) {
          var down = false;
          var release = function() {
            if (down) QPage.push(2, b.dataset.code, b.dataset.key);
            down = false;
          };
          b.addEventListener('pointerdown', function(e) {
            e.preventDefault();
            QPage.gesture();
            if (QPage.pausedAt >= 0) { QPage.resume(); return; }
            down = true;
            QPage.push(1, b.dataset.code, b.dataset.key);
          });
          b.addEventListener('pointerup', release);
          b.addEventListener('pointercancel', release);
          b.addEventListener('pointerleave', release);
        })(buttons[i]);
      }
      QPage.screen.addEventListener('pointerdown', function(e) {
        if (e.pointerType === 'mouse') return;
        e.preventDefault();
        QPage.gesture();
        if (QPage.pausedAt >= 0) { QPage.resume(); return; }
        QPage.push(1, 'KeyP', 'p');
        QPage.push(2, 'KeyP', 'p');
      });
    },

    // The largest 4:3 box that fits beside the help line and buttons; the canvas holds the
    // picture at the largest whole multiples of its size that fit the box's device pixels.
    layout: function() {
      var main = QPage.box.parentNode;
      var reserved = 0;
      if (!document.fullscreenElement) {
        for (var n = QPage.box.nextElementSibling; n; n = n.nextElementSibling) {
          if (!n.hidden) reserved += n.offsetHeight;
        }
      }
      var w = Math.max(1, main.clientWidth), h = Math.max(1, window.innerHeight - reserved);
      if (w * 3 > h * 4) w = Math.floor(h * 4 / 3);
      else h = Math.floor(w * 3 / 4);
      QPage.box.style.width = w + 'px';
      QPage.box.style.height = h + 'px';
      var dpr = window.devicePixelRatio || 1;
      var sw = QPage.source.width || 320, sh = QPage.source.height || 200;
      var kx = Math.max(1, Math.floor(w * dpr / sw)), ky = Math.max(1, Math.floor(h * dpr / sh));
      if (QPage.screen.width !== sw * kx || QPage.screen.height !== sh * ky) {
        QPage.screen.width = sw * kx;
        QPage.screen.height = sh * ky;
      }
      QPage.present();
    },

    // The source canvas's area (all of it when none is given) at whole multiples.
    present: function(x, y, w, h) {
      if (!QPage.drawn) return;
      var src = QPage.source;
      if (x === undefined) x = 0, y = 0, w = src.width, h = src.height;
      var kx = QPage.screen.width / src.width, ky = QPage.screen.height / src.height;
      QPage.context.imageSmoothingEnabled = false;
      QPage.context.drawImage(src, x, y, w, h, x * kx, y * ky, w * kx, h * ky);
    },
  },

  qpage_real_ms: function() {
    return QPage.realMs();
  },

  qpage_paused: function() {
    return QPage.pausedAt >= 0 ? 1 : 0;
  },

  qpage_sleep__deps: ['$Asyncify'],
  qpage_sleep: function(ms) {
    return Asyncify.handleSleep(function(wakeUp) {
      if (QPage.events.length > 0) {
        setTimeout(wakeUp, 0);
        return;
      }
      QPage.wakeUp = wakeUp;
      QPage.timer = setTimeout(QPage.wake, ms);
    });
  },

  qpage_next_event: function(code, key, size) {
    var e = QPage.events.shift();
    if (!e) return 0;
    stringToUTF8(e.code || '', code, size);
    stringToUTF8(e.key || '', key, size);
    return e.kind;
  },

  // Only the changed area goes to the source canvas and on to the one shown.
  qpage_draw: function(rgba, width, height, x, y, w, h) {
    var resized = QPage.source.width !== width || QPage.source.height !== height;
    if (resized || !QPage.image) {
      QPage.source.width = width;
      QPage.source.height = height;
      QPage.image = QPage.sourceContext.createImageData(width, height);
    }
    var from = y * width * 4, to = (y + h) * width * 4;
    QPage.image.data.set(HEAPU8.subarray(rgba + from, rgba + to), from);
    QPage.sourceContext.putImageData(QPage.image, 0, 0, x, y, w, h);
    if (!QPage.drawn) QPage.test.firstDraw = performance.now();
    QPage.drawn = true;
    if (resized) QPage.layout();
    else QPage.present(x, y, w, h);
  },

  qpage_audio_seconds: function() {
    var a = QPage.audio;
    return a && a.state === 'running' ? a.currentTime : -1;
  },

  qpage_play_audio: function(samples, count, at, first) {
    var a = QPage.audio;
    if (!a || a.state !== 'running') return;
    var data = HEAPF32.subarray(samples >> 2, (samples >> 2) + count);
    var buffer = a.createBuffer(1, count, 48000);
    buffer.copyToChannel(data, 0);
    var source = a.createBufferSource();
    source.buffer = buffer;
    source.connect(a.destination);
    source.start(at);
    // How long after the game made it the first sample is heard, in ms.
    var behind = (at - a.currentTime + (a.baseLatency || 0) + (a.outputLatency || 0)) * 1000 +
                 QPage.realMs() - first / 48;
    var log = QPage.test.audio;
    log.push({first: first, count: count, at: at, behind: behind});
    if (log.length > QPage.keep) log.splice(0, log.length - QPage.keep);
    if (QPage.test.samples && QPage.test.samples.length < 2000) {
      QPage.test.samples.push({first: first, data: Array.from(data)});
    }
  },

  qpage_rest_audio: function(rest) {
    QPage.audioWanted = !rest;
    var a = QPage.audio;
    if (!a || QPage.pausedAt >= 0) return;
    if (rest && a.state === 'running') a.suspend();
    if (!rest && a.state === 'suspended') a.resume();
  },

  qpage_start_seconds_of_day: function() {
    var clock = QPage.params.get('clock');
    if (clock !== null && /^\d+$/.test(clock)) return Number(clock) % 86400;
    var d = new Date();
    return d.getHours() * 3600 + d.getMinutes() * 60 + d.getSeconds();
  },

  qpage_note_key: function(time, key, down) {
    var log = QPage.test.keys;
    log.push([time, key, down]);
    if (log.length > QPage.keep) log.splice(0, log.length - QPage.keep);
  },

  qpage_note_pass: function(time) {
    var log = QPage.test.passes;
    log.push([time, QPage.realMs()]);
    if (log.length > QPage.keep) log.splice(0, log.length - QPage.keep);
  },

  qpage_note_sleep: function(screenTime, clock) {
    QPage.test.screenTime = screenTime;
    QPage.test.clock = clock;
  },

  qpage_ended: function() {
    QPage.ended = true;
    QPage.overlay.innerHTML = 'The game has ended<br><small>Press a key or tap here to play again</small>';
    QPage.overlay.hidden = false;
  },
};

autoAddDeps(LibraryQuastrellPage, '$QPage');
mergeInto(LibraryManager.library, LibraryQuastrellPage);
