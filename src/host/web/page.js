// The page around the game. The game runs in a worker (quastrell.js), so that the page's
// own thread stays free: this script only passes the keys and focus changes on, lays the
// picture out at 4:3, hands the canvas to the worker, starts the audio on the first key or
// tap (the browsers' rule), and shows the pause overlay, fullscreen and the touch buttons.
// Where the browser cannot hand a canvas to a worker, or has no audio worklet, the worker
// sends its pictures or sound here instead. What tests and measurements read is in
// `window.quastrell`; what the worker keeps comes through quastrell.get(name), a promise.

(function() {
  'use strict';

  var params = new URLSearchParams(location.search);
  var stats = window.quastrell = {scriptStart: performance.now(), firstDraw: -1};
  var worker = new Worker('quastrell.js' + location.search);
  var screen = document.getElementById('screen');
  var overlay = document.getElementById('overlay');
  var box = document.getElementById('box');
  var pausedAt = -1;
  var ended = false;
  // The audio: the context, made on the first gesture; its worklet's node once it runs
  // (false: blocks come here); whether the worker wants it running.
  var audio = null;
  var worklet = null;
  var audioWanted = true;
  var stampTimer = 0;
  var kReadingsKept = 6;
  // Drawing here (no canvas for the worker): the picture at its own size, shown at whole
  // multiples on the canvas.
  var drawsHere = params.has('draw-here') || !screen.transferControlToOffscreen;
  var context = null, source = null, sourceContext = null, image = null;

  // What the worker knows, asked for by name (or a list of names): keys, passes, audio,
  // samples, screenTime, clock, still, realMs, and the pictures 'source' (at its own size) and
  // 'screen' (as shown).
  var asked = 0, answers = {};
  stats.get = function(what) {
    if (drawsHere && (what === 'source' || what === 'screen')) {
      return Promise.resolve(readCanvas(what === 'source' ? source : screen,
                                        what === 'source' ? sourceContext : context));
    }
    return new Promise(function(resolve) {
      answers[++asked] = resolve;
      worker.postMessage({t: 'ask', id: asked, what: what});
    });
  };
  stats.pause = function() { pause(); };
  stats.resume = function() { resume(); };
  stats.paused = function() { return pausedAt >= 0; };
  stats.audioState = function() { return audio ? audio.state : 'none'; };
  stats.audioPath = function() { return worklet ? 'worklet' : 'page'; };
  stats.drawPath = function() { return drawsHere ? 'page' : 'worker'; };
  stats.outputLatency = function() { return audio ? (audio.outputLatency || 0) * 1000 : 0; };
  // With ?test, the loudest sample of the last 2048 that reached the output.
  var analyser = null;
  stats.heard = function() {
    if (!analyser) return 0;
    var d = new Float32Array(analyser.fftSize);
    analyser.getFloatTimeDomainData(d);
    var most = 0;
    for (var i = 0; i < d.length; ++i) most = Math.max(most, Math.abs(d[i]));
    return most;
  };

  function connect(node) {
    node.connect(audio.destination);
    if (analyser) node.connect(analyser);
  }

  function readCanvas(c, ctx) {
    var d = ctx.getImageData(0, 0, c.width, c.height).data;
    var out = new Array(c.width * c.height);
    for (var i = 0; i < out.length; ++i) {
      out[i] = (d[4 * i] << 16) | (d[4 * i + 1] << 8) | d[4 * i + 2];
    }
    return {width: c.width, height: c.height, pixels: out};
  }

  worker.onmessage = function(e) {
    var m = e.data;
    switch (m.t) {
      case 'first':
        stats.firstDraw = m.at - performance.timeOrigin;
        break;
      case 'frame':
        drawFrame(m);
        break;
      case 'sound':
        playHere(m.at, m.samples);
        break;
      case 'rest':
        restAudio(m.rest);
        break;
      case 'ended':
        ended = true;
        overlay.innerHTML = 'The game has ended<br><small>Press a key or tap here to play again</small>';
        overlay.hidden = false;
        break;
      case 'answer':
        answers[m.id](m.value);
        delete answers[m.id];
        break;
    }
  };
  worker.onerror = function(e) {
    console.error('quastrell: ' + e.message);
  };

  if (drawsHere) {
    context = screen.getContext('2d', {alpha: false});
    source = document.createElement('canvas');
    source.width = 320;
    source.height = 200;
    sourceContext = source.getContext('2d', {alpha: false});
    worker.postMessage({t: 'canvas', canvas: null});
  } else {
    var offscreen = screen.transferControlToOffscreen();
    worker.postMessage({t: 'canvas', canvas: offscreen}, [offscreen]);
  }

  function send(kind, code, key) {
    worker.postMessage({t: 'key', kind: kind, code: code, key: key});
  }

  // A user's gesture: the only moment a browser lets audio start.
  function gesture() {
    if (audio === null) {
      try {
        audio = new AudioContext({sampleRate: 48000, latencyHint: 'interactive'});
      } catch (e) {
        audio = false;  // no audio: the game plays silently
        return;
      }
      if (params.has('test')) {
        analyser = audio.createAnalyser();
        analyser.fftSize = 2048;
      }
      audio.onstatechange = function() {
        readings = [];
        tellClock();
      };
      startWorklet();
    }
    if (audio && audioWanted && pausedAt < 0 && audio.state === 'suspended') audio.resume();
  }

  // The sound from the worker straight to the audio thread, through a port of its own.
  function startWorklet() {
    if (!audio.audioWorklet || params.has('no-worklet')) {
      worklet = false;
      tellClock();
      return;
    }
    audio.audioWorklet.addModule('audio_worklet.js').then(function() {
      worklet = new AudioWorkletNode(audio, 'quastrell-speaker', {
        numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [1]});
      connect(worklet);
      var channel = new MessageChannel();
      worklet.port.postMessage({port: channel.port1}, [channel.port1]);
      worker.postMessage({t: 'port', port: channel.port2}, [channel.port2]);
      tellClock();
    }, function() {
      worklet = false;
      tellClock();
    });
  }

  // The worker places sound on the audio clock from readings of it sent here. The audio
  // thread moves the clock in bursts, so a reading lags the true clock by up to a burst: the
  // least lagging of the last few readings is sent. Readings come quickly after a change of
  // state, then each second while it runs (the two clocks drift apart); the worker hears
  // that the audio runs only once the first few are in.
  var readings = [];
  function tellClock() {
    var running = !!audio && audio.state === 'running' && worklet !== null;
    clearTimeout(stampTimer);
    if (!running) {
      readings = [];
      worker.postMessage({t: 'audio', running: false});
      return;
    }
    var now = performance.now();
    if (audio.currentTime > 0) readings.push(audio.currentTime - now / 1000);
    if (readings.length > kReadingsKept) readings.shift();
    stampTimer = setTimeout(tellClock, readings.length < kReadingsKept ? 20 : 1000);
    if (readings.length < kReadingsKept) return;
    worker.postMessage({t: 'audio', running: true, stamp: now, origin: performance.timeOrigin,
                        seconds: Math.max.apply(null, readings) + now / 1000,
                        base: audio.baseLatency || 0, output: audio.outputLatency || 0});
  }

  function restAudio(rest) {
    audioWanted = !rest;
    if (!audio || pausedAt >= 0) return;
    if (rest && audio.state === 'running') audio.suspend();
    if (!rest && audio.state === 'suspended') audio.resume();
  }

  function playHere(at, samples) {
    if (!audio || audio.state !== 'running') return;
    var buffer = audio.createBuffer(1, samples.length, 48000);
    buffer.copyToChannel(samples, 0);
    var node = audio.createBufferSource();
    node.buffer = buffer;
    connect(node);
    node.start(at);
  }

  function onKeyDown(e) {
    if (e.ctrlKey || e.altKey || e.metaKey) return;  // the browser's own shortcuts
    if (e.code === 'F11') {
      e.preventDefault();
      if (!e.repeat) toggleFullscreen();
      return;
    }
    gesture();
    if (ended) {
      location.reload();
      return;
    }
    if (pausedAt >= 0) {  // the key that resumes goes no further
      e.preventDefault();
      if (!e.repeat) resume();
      return;
    }
    if (e.code === 'Escape' || e.code === 'Pause') {  // the window's pause keys
      e.preventDefault();
      if (!e.repeat) pause();
      return;
    }
    if (!/^F\d+$/.test(e.key)) e.preventDefault();  // no scrolling, no find-as-you-type
    if (!e.repeat) send(1, e.code, e.key);
  }

  function onKeyUp(e) {
    send(2, e.code, e.key);
  }

  function pause() {
    if (pausedAt >= 0 || ended) return;
    pausedAt = performance.now();
    if (audio && audio.state === 'running') audio.suspend();
    overlay.innerHTML = 'Paused<br><small>Press a key or click here to go on</small>';
    overlay.hidden = false;
    worker.postMessage({t: 'pause'});
  }

  function resume() {
    if (pausedAt < 0) return;
    pausedAt = -1;
    overlay.hidden = true;
    worker.postMessage({t: 'resume'});
    if (audio && audioWanted) audio.resume();
  }

  function toggleFullscreen() {
    if (document.fullscreenElement) document.exitFullscreen();
    else if (box.parentNode.requestFullscreen) box.parentNode.requestFullscreen();
  }

  // Left, right and fire as the keypad's 4, 6 and 8; a tap on the picture is a P, which
  // goes on at every prompt and plays at the title.
  function touchControls() {
    var touch = document.getElementById('touch');
    if (!touch) return;
    if (window.matchMedia('(pointer: coarse)').matches) touch.hidden = false;
    var buttons = touch.querySelectorAll('button[data-code]');
    for (var i = 0; i < buttons.length; ++i) {
      (function(b) {
        var down = false;
        var release = function() {
          if (down) send(2, b.dataset.code, b.dataset.key);
          down = false;
        };
        b.addEventListener('pointerdown', function(e) {
          e.preventDefault();
          gesture();
          if (pausedAt >= 0) { resume(); return; }
          down = true;
          send(1, b.dataset.code, b.dataset.key);
        });
        b.addEventListener('pointerup', release);
        b.addEventListener('pointercancel', release);
        b.addEventListener('pointerleave', release);
      })(buttons[i]);
    }
    screen.addEventListener('pointerdown', function(e) {
      if (e.pointerType === 'mouse') return;
      e.preventDefault();
      gesture();
      if (pausedAt >= 0) { resume(); return; }
      send(1, 'KeyP', 'p');
      send(2, 'KeyP', 'p');
    });
  }

  // The largest 4:3 box that fits above the help line and the touch buttons, whichever are
  // shown (in fullscreen the help line is not; the buttons stay, a touch screen plays with
  // them). Their heights hold their padding: the page's elements under the picture have no
  // margins. The canvas holds the picture at the largest whole multiples of its size that
  // fit the box's device pixels (the worker sizes it, knowing the picture's size).
  function layout() {
    var main = box.parentNode;
    var reserved = 0;
    for (var n = box.nextElementSibling; n; n = n.nextElementSibling) {
      reserved += Math.ceil(n.getBoundingClientRect().height);  // 0 when not shown
    }
    var w = Math.max(1, main.clientWidth), h = Math.max(1, window.innerHeight - reserved);
    if (w * 3 > h * 4) w = Math.floor(h * 4 / 3);
    else h = Math.floor(w * 3 / 4);
    box.style.width = w + 'px';
    box.style.height = h + 'px';
    var dpr = window.devicePixelRatio || 1;
    if (!drawsHere) {
      worker.postMessage({t: 'box', width: w * dpr, height: h * dpr});
      return;
    }
    var sw = source.width || 320, sh = source.height || 200;
    var kx = Math.max(1, Math.floor(w * dpr / sw)), ky = Math.max(1, Math.floor(h * dpr / sh));
    if (screen.width !== sw * kx || screen.height !== sh * ky) {
      screen.width = sw * kx;
      screen.height = sh * ky;
    }
    present(0, 0, sw, sh);
  }

  // A changed area from the worker, onto the picture at its own size and on to the canvas.
  function drawFrame(m) {
    var resized = source.width !== m.width || source.height !== m.height;
    if (resized || !image) {
      source.width = m.width;
      source.height = m.height;
      image = sourceContext.createImageData(m.width, m.height);
    }
    for (var row = 0; row < m.h; ++row) {
      image.data.set(m.pixels.subarray(row * m.w * 4, (row + 1) * m.w * 4),
                     ((m.y + row) * m.width + m.x) * 4);
    }
    sourceContext.putImageData(image, 0, 0, m.x, m.y, m.w, m.h);
    if (resized) layout();
    else present(m.x, m.y, m.w, m.h);
  }

  function present(x, y, w, h) {
    if (!image) return;
    var kx = screen.width / source.width, ky = screen.height / source.height;
    context.imageSmoothingEnabled = false;
    context.drawImage(source, x, y, w, h, x * kx, y * ky, w * kx, h * ky);
  }

  window.addEventListener('keydown', onKeyDown);
  window.addEventListener('keyup', onKeyUp);
  window.addEventListener('blur', pause);
  document.addEventListener('visibilitychange', function() {
    if (document.hidden) pause();
  });
  window.addEventListener('resize', layout);
  document.addEventListener('fullscreenchange', layout);
  overlay.addEventListener('pointerdown', function(e) {
    e.preventDefault();
    gesture();
    if (ended) location.reload();
    else resume();
  });
  var full = document.getElementById('fullscreen');
  if (full) full.addEventListener('click', toggleFullscreen);
  touchControls();
  layout();
})();
