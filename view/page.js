// Draws the page's plots from the data embedded in it, once it has loaded.
// view/page.cpp writes this script into the page after everything it uses,
// and the two must agree on the following; change them together.
//
// Elements the C++ writes:
//   view-data    a JSON script element holding the data below;
//   plot-K       one empty element per input K (0, 1, ...) with a signal
//                (in some run), for the plot around its peak, of that run
//                or of every run with a signal;
//   plot-S-K     across settings, in place of plot-K: one per setting S
//                (its index in settings[]) and input K with a signal in
//                one of the setting's runs, for that setting's runs;
//   overview     one empty element for the whole run, with one run only
//                that kept its overview (not one left of a series);
//   gain-K       one empty element per input K with a signal, for its gain
//   delay-K      against frequency and for its phase and group delays;
//   settings-plot  one empty element, of a series across settings only, for
//                the round trip against the buffer size;
//   copy-answer  the button that copies share-text's value (the answer and
//   share-text   the table, as plain text) to the clipboard, and says in
//   copy-status  copy-status how it went.
// An input without a signal has none of these: the C++ writes a line of
// text in their place.
// The global uPlot comes from the plotting library, written before this.
// A drawn plot's element gets data-drawn="true"; a plot with nothing to
// draw gets a line of text instead. A plot around a peak keeps in its
// element's data-view the first and last sample in view ("min max").
//
// Keys of the data, as view/summary.cpp writes them:
//   runs[]                   one per report; more than one means several runs
//     .run                   its number: its folder's in a series
//     .bucketSize            samples per overview pair (one run only)
//     .channels[K]           input K of that run:
//       .input               its number
//       .position            the peak's sample as the report states it
//       .verdict             silent and weak: no signal, and no figures
//       .onset               where the rise crosses half the height above the rest
//       .rest                the resting level the height is measured from
//       .subsample           the sub-sample peak; null without a signal, or
//                            where its interval does not hold
//       .windowStart         the first sample of .window
//       .window[]            the values around the peak
//       .overviewMin[]       the smallest and largest value of each
//       .overviewMax[]       overview pair (one run only)
//       .response            null without a signal, else:
//         .hz[]              the frequencies, the same in every run: in
//                            the first run with a response only
//         .gainDb[]          the gain at each, in dB of full scale, null
//                            where the path does not pass
//         .phaseDelay[]      the phase and group delays at each, in
//         .groupDelay[]      samples from the start of the report, null
//                            where the path does not pass
//   inputs[K]                input K over the runs with a signal:
//     .onset, .latencySamples, .subsample    each {min, median, max}
//   settings[]               of a series across settings only, in order:
//     .rate, .bufferSamples  the setting
//     .runIndexes[]          its runs' places in runs[]
//     .inputs[]              .input, and .roundTrip {min, median, max}, null
//                            without a run with a signal on it; .onset,
//                            .latencySamples, .subsample as inputs[K] over
//                            the setting's runs
//   fit[]                    .rate, .input, .perBuffer, .fixedSamples: the
//                            loop at each rate with two buffer sizes or
//                            more; the two null where .sizeNotTaken
(function () {
  'use strict';
  var data = JSON.parse(document.getElementById('view-data').textContent);
  var colours = ['#1f77b4', '#2ca02c', '#9467bd', '#8c564b', '#e377c2', '#17becf', '#7f7f7f', '#bcbd22'];
  var peakColour = '#d62728', onsetColour = '#ff7f0e';

  // A plot is as wide as its element, which is as wide as the page, so it
  // never makes the page scroll sideways.
  function plotWidth(element) {
    return Math.max(200, element.clientWidth || document.body.clientWidth);
  }

  // The marks of a plot around a peak: vertical lines drawn behind the
  // series, so the samples stay in sight, and rings on the data points.
  //   lines:  [{at, colour, dashed}]
  //   points: [{at, value, colour, diamond}]
  //   spread: {min, median, max} of the runs' sub-sample peaks, drawn as a
  //           bar along the top, or null
  function marks(lines, points, spread) {
    var pixel = devicePixelRatio;
    function inside(u, x) { return x >= u.bbox.left && x <= u.bbox.left + u.bbox.width; }
    return {
      hooks: {
        drawAxes: [function (u) {
          var ctx = u.ctx;
          ctx.save();
          ctx.globalAlpha = 0.45;
          ctx.lineWidth = 1.5 * pixel;
          lines.forEach(function (line) {
            var x = Math.round(u.valToPos(line.at, 'x', true));
            if (!inside(u, x)) return;
            ctx.strokeStyle = line.colour;
            ctx.setLineDash(line.dashed ? [6 * pixel, 4 * pixel] : []);
            ctx.beginPath();
            ctx.moveTo(x, u.bbox.top);
            ctx.lineTo(x, u.bbox.top + u.bbox.height);
            ctx.stroke();
          });
          ctx.restore();
        }],
        draw: [function (u) {
          var ctx = u.ctx;
          ctx.save();
          ctx.lineWidth = 2 * pixel;
          points.forEach(function (point) {
            var x = u.valToPos(point.at, 'x', true), y = u.valToPos(point.value, 'y', true);
            if (!inside(u, x)) return;
            var r = 7 * pixel;
            ctx.strokeStyle = point.colour;
            ctx.beginPath();
            if (point.diamond) {
              ctx.moveTo(x, y - r); ctx.lineTo(x + r, y); ctx.lineTo(x, y + r); ctx.lineTo(x - r, y); ctx.closePath();
            } else {
              ctx.arc(x, y, r, 0, 2 * Math.PI);
            }
            ctx.stroke();
          });
          if (spread) {
            var y0 = u.bbox.top + 6 * pixel, tick = 4 * pixel;
            var from = u.valToPos(spread.min, 'x', true), to = u.valToPos(spread.max, 'x', true);
            var middle = u.valToPos(spread.median, 'x', true);
            ctx.strokeStyle = '#333';
            ctx.beginPath();
            ctx.moveTo(from, y0 - tick); ctx.lineTo(from, y0 + tick);
            ctx.moveTo(from, y0); ctx.lineTo(to, y0);
            ctx.moveTo(to, y0 - tick); ctx.lineTo(to, y0 + tick);
            ctx.stroke();
            ctx.fillStyle = '#333';
            ctx.beginPath();
            ctx.arc(middle, y0, 3 * pixel, 0, 2 * Math.PI);
            ctx.fill();
          }
          ctx.restore();
        }]
      }
    };
  }

  // Opens the plot on the response, from 16 samples before the onset to 48
  // after the peak, within the samples kept; zooming out (double-click)
  // shows them all. The element's data-view says what is in view.
  function opensOnResponse(element, onset, peak, first, last) {
    var from = Math.max(first, Math.floor(onset) - 16), to = Math.min(last, peak + 48);
    return {
      hooks: {
        // After the plot's own first scaling, which runs as a microtask.
        ready: [function (u) { Promise.resolve().then(function () { u.setScale('x', {min: from, max: to}); }); }],
        setScale: [function (u, key) {
          if (key === 'x') element.setAttribute('data-view', u.scales.x.min + ' ' + u.scales.x.max);
        }]
      }
    };
  }

  // Whether something arrived above the noise: the C++ gives such an input
  // its figures and its plots, and no other.
  // A run by the number of its folder, where a series gives one.
  function runNumber(r) {
    return data.runs[r].run || r + 1;
  }

  function hasSignal(channel) {
    return channel && channel.latencySamples !== null;
  }

  var plots = [];

  // Several runs: each input's windows one over the other, of the runs with
  // a signal on it; across settings, of each setting's runs apart.
  function drawRuns() {
    var inputs = 0;
    data.runs.forEach(function (run) { inputs = Math.max(inputs, run.channels.length); });
    var every = data.runs.map(function (run, r) { return r; });
    for (var k = 0; k < inputs; ++k) {
      if (!data.settings) {
        drawOverlay(document.getElementById('plot-' + k), k, every, data.inputs[k]);
        continue;
      }
      data.settings.forEach(function (setting, s) {
        var input = setting.inputs[k];
        if (input) drawOverlay(document.getElementById('plot-' + s + '-' + k), k, setting.runIndexes, input);
      });
    }
  }

  // Input k's windows of the given runs (places in data.runs) into the
  // element, around `spread`'s peaks and onsets. The x values are the
  // samples the windows hold, so the data grows with the windows, never
  // with the distance between them: a run whose peak lies far from the
  // others stays where it is, across an empty stretch of the axis.
  function drawOverlay(element, k, places, spread) {
    if (!element) return;
    var peakSpread = spread.subsample.median !== null ? spread.subsample : spread.latencySamples;
    var samples = {};
    places.forEach(function (r) {
      var channel = data.runs[r].channels[k];
      if (!hasSignal(channel)) return;
      for (var i = 0; i < channel.window.length; ++i) samples[channel.windowStart + i] = true;
    });
    var xs = Object.keys(samples).map(Number).sort(function (a, b) { return a - b; });
    var indexOf = {};
    xs.forEach(function (x, i) { indexOf[x] = i; });
    // Each run's line; under them a band from the smallest to the largest
    // value of the runs at each sample, so that runs that measure alike
    // still show how far apart they are. The legend gives each run's
    // value at the cursor, and names a run that another hides.
    var lows = new Array(xs.length).fill(null), highs = new Array(xs.length).fill(null);
    var columns = [xs, lows, highs], series = [{label: 'sample'},
      {label: 'runs\u2019 smallest', stroke: '#999', width: 0.5},
      {label: 'runs\u2019 largest', stroke: '#999', width: 0.5}];
    var seen = {}, hidden = [];
    places.forEach(function (r) {
      var channel = data.runs[r].channels[k];
      if (!hasSignal(channel)) return;
      var ys = new Array(xs.length).fill(null);
      for (var i = 0; i < channel.window.length; ++i) {
        var at = indexOf[channel.windowStart + i], value = channel.window[i];
        ys[at] = value;
        lows[at] = lows[at] === null ? value : Math.min(lows[at], value);
        highs[at] = highs[at] === null ? value : Math.max(highs[at], value);
      }
      var key = channel.windowStart + ':' + channel.window.join(',');
      var label = 'run ' + runNumber(r);
      if (seen[key]) {
        label += ' (under ' + seen[key] + ')';
        hidden.push('run ' + runNumber(r) + ' is the same as ' + seen[key]);
      } else {
        seen[key] = label;
      }
      columns.push(ys);
      series.push({label: label, stroke: colours[r % colours.length], width: 1.5});
    });
    var plot = new uPlot({
      width: plotWidth(element), height: 280,
      scales: {x: {time: false}},
      cursor: {drag: {x: true, y: false}},
      series: series,
      bands: [{series: [2, 1], fill: 'rgba(0, 0, 0, 0.12)'}],
      axes: [{label: 'sample'}, {label: 'value', size: 60}],
      // Where no run has a sub-sample peak (each clipped, say), the runs'
      // whole-sample peaks stand for it.
      plugins: [marks([{at: peakSpread.median, colour: peakColour}], [], peakSpread),
                opensOnResponse(element, spread.onset.median, spread.latencySamples.median, xs[0], xs[xs.length - 1])]
    }, columns, element);
    element.setAttribute('data-drawn', 'true');
    element.setAttribute('data-points', String(xs.length));
    if (hidden.length) {
      var note = document.createElement('p');
      note.className = 'key hidden-runs';
      note.textContent = 'Lying exactly on one another: ' + hidden.join('; ') + '.';
      element.parentNode.insertBefore(note, element.nextSibling);
    }
    plots.push([plot, element]);
  }

  function drawRun(run) {
    run.channels.forEach(function (channel, k) {
      var element = document.getElementById('plot-' + k);
      if (!element || !hasSignal(channel)) return;
      var xs = new Array(channel.window.length);
      for (var i = 0; i < xs.length; ++i) xs[i] = channel.windowStart + i;
      var colour = colours[k % colours.length];
      var last = channel.windowStart + channel.window.length - 1;
      var peakValue = channel.window[channel.position - channel.windowStart];
      var lines = [{at: channel.onset, colour: onsetColour, dashed: true}, {at: channel.position, colour: peakColour}];
      var onsetValue = channel.rest + (peakValue - channel.rest) / 2;
      var points = [{at: channel.position, value: peakValue, colour: peakColour},
                    {at: channel.onset, value: onsetValue, colour: onsetColour, diamond: true}];
      element.setAttribute('data-onset-value', String(onsetValue));
      var plot = new uPlot({
        width: plotWidth(element), height: 280,
        scales: {x: {time: false}},
        cursor: {drag: {x: true, y: false}},
        series: [{label: 'sample'}, {label: 'input ' + channel.input, stroke: colour, width: 1.5,
                  points: {size: 6, fill: colour}}],
        axes: [{label: 'sample'}, {label: 'value', size: 60}],
        plugins: [marks(lines, points, null),
                  opensOnResponse(element, channel.onset, channel.position, channel.windowStart, last)]
      }, [xs, channel.window], element);
      element.setAttribute('data-drawn', 'true');
      plots.push([plot, element]);
    });

    var overview = document.getElementById('overview');
    if (!overview) return;
    var xs = [], series = [{label: 'sample'}], columns = [], bands = [];
    var buckets = run.channels.length ? run.channels[0].overviewMin.length : 0;
    for (var b = 0; b < buckets; ++b) xs.push(b * run.bucketSize);
    columns.push(xs);
    run.channels.forEach(function (channel, k) {
      var colour = colours[k % colours.length];
      series.push({label: 'input ' + channel.input + ' max', stroke: colour, width: 1});
      series.push({label: 'input ' + channel.input + ' min', stroke: colour, width: 1});
      columns.push(channel.overviewMax, channel.overviewMin);
      bands.push({series: [2 * k + 1, 2 * k + 2], fill: colour + '40'});
    });
    if (buckets > 0) {
      var overviewPlot = new uPlot({
        width: plotWidth(overview), height: 220,
        scales: {x: {time: false}},
        series: series, bands: bands,
        axes: [{label: 'sample'}, {label: 'value', size: 60}]
      }, columns, overview);
      overview.setAttribute('data-drawn', 'true');
      plots.push([overviewPlot, overview]);
    }
  }

  // Round frequencies for the logarithmic axis: 1, 2 and 5 of each decade,
  // or every step of one when zoomed in.
  function frequencySplits(u, axis, min, max) {
    var steps = Math.log10(max / min) > 1.5 ? [1, 2, 5] : [1, 2, 3, 4, 5, 6, 7, 8, 9];
    var splits = [];
    for (var decade = Math.pow(10, Math.floor(Math.log10(min))); decade <= max; decade *= 10) {
      steps.forEach(function (step) {
        if (step * decade >= min && step * decade <= max) splits.push(step * decade);
      });
    }
    return splits;
  }

  // A plot against frequency on a logarithmic axis, labelled 50, 100, 200, ...,
  // over the frequencies there are. Its values span at least `leastSpan`, so
  // a response flat within a hundredth of a sample or a dB looks flat; the
  // value axis spans the values shown (a frequency the path does not pass
  // has none), and the element's data-values gives its ends ("min max").
  function frequencyPlot(element, valueLabel, leastSpan, series, columns) {
    var plot = new uPlot({
      width: plotWidth(element), height: 220,
      scales: {
        x: {time: false, distr: 3, range: function (u, min, max) { return [min, max]; }},
        y: {range: function (u, min, max) {
          var middle = (min + max) / 2, half = Math.max(0.55 * (max - min), leastSpan / 2);
          return [middle - half, middle + half];
        }}
      },
      cursor: {drag: {x: true, y: false}},
      series: series,
      hooks: {setScale: [function (u, key) {
        if (key === 'y') element.setAttribute('data-values', u.scales.y.min + ' ' + u.scales.y.max);
      }]},
      axes: [{
        label: 'frequency (Hz)', splits: frequencySplits, filter: function (u, splits) { return splits; },
        values: function (u, splits) {
          return splits.map(function (hz) { return hz >= 1000 ? hz / 1000 + 'k' : String(hz); });
        }
      }, {label: valueLabel, size: 70}]
    }, columns, element);
    element.setAttribute('data-drawn', 'true');
    plots.push([plot, element]);
  }

  // Each input's gain and delays against frequency, the runs over each other
  // (one run: one line each). A run without a signal on the input leaves a
  // gap, as does each frequency the path does not pass.
  function drawResponses() {
    var several = data.runs.length > 1;
    var inputs = 0;
    data.runs.forEach(function (run) { inputs = Math.max(inputs, run.channels.length); });
    for (var k = 0; k < inputs; ++k) {
      var gain = document.getElementById('gain-' + k), delay = document.getElementById('delay-' + k);
      if (!gain || !delay) continue;
      var hz = null, passed = false;
      data.runs.forEach(function (run) {
        var channel = run.channels[k];
        if (!channel || !channel.response) return;
        if (!hz) hz = channel.response.hz;
        passed = passed || channel.response.gainDb.some(function (value) { return value !== null; });
      });
      if (!hz || !passed) {
        gain.textContent = 'The path passes no frequency of the grid' + (several ? ' in any run' : '') +
                           ': no response to plot.';
        delay.textContent = 'No delay to plot.';
        continue;
      }
      var gaps = new Array(hz.length).fill(null);
      var gainSeries = [{label: 'Hz'}], gainColumns = [hz], delaySeries = [{label: 'Hz'}], delayColumns = [hz];
      data.runs.forEach(function (run, r) {
        var response = run.channels[k] ? run.channels[k].response : null;
        if (several && !response) return;
        var name = several ? 'run ' + runNumber(r) : 'input ' + k;
        var colour = colours[(several ? r : k) % colours.length];
        gainSeries.push({label: name + ' gain', stroke: colour, width: 1.5});
        gainColumns.push(response ? response.gainDb : gaps);
        delaySeries.push({label: name + ' phase delay', stroke: colour, width: 1.5},
                         {label: name + ' group delay', stroke: colour, width: 1, dash: [6, 4]});
        delayColumns.push(response ? response.phaseDelay : gaps, response ? response.groupDelay : gaps);
      });
      frequencyPlot(gain, 'gain (dB)', 1, gainSeries, gainColumns);
      frequencyPlot(delay, 'delay (samples)', 1, delaySeries, delayColumns);
    }
  }

  // The round trip against the buffer size, on a logarithmic axis of base
  // 2: the median of each input at each setting as points (a setting given
  // twice is two points, at one x each), and each fit as a dashed line
  // through them, drawn along the whole span of buffer sizes; none where
  // the buffer size was not taken. The element's data-points says how many
  // points it shows.
  function drawSettings() {
    var element = document.getElementById('settings-plot');
    if (!element || !data.settings) return;
    var lines = {}, order = [], places = [];
    data.settings.forEach(function (setting, s) {
      setting.inputs.forEach(function (input) {
        if (input.roundTrip.median === null) return;
        var key = setting.rate + '/' + input.input;
        if (!lines[key]) { lines[key] = {rate: setting.rate, input: input.input, points: {}}; order.push(key); }
        lines[key].points[s] = input.roundTrip.median;
        if (places.indexOf(s) < 0) places.push(s);
      });
    });
    if (!places.length) {
      element.textContent = 'No setting has a run with a signal: nothing to plot.';
      return;
    }
    // One x for each setting's points, and between the buffer sizes steps
    // for the fitted lines, which bend on a logarithmic axis.
    var sizes = places.map(function (s) { return data.settings[s].bufferSamples; });
    var low = Math.min.apply(null, sizes), high = Math.max.apply(null, sizes), steps = 64;
    var xs = places.map(function (s) { return {x: data.settings[s].bufferSamples, setting: s}; });
    for (var i = 1; i < steps; ++i) {
      var step = low * Math.pow(high / low, i / steps);
      if (sizes.indexOf(step) < 0) xs.push({x: step, setting: -1});
    }
    xs.sort(function (a, b) { return a.x - b.x || a.setting - b.setting; });
    var series = [{label: 'buffer (samples)'}], columns = [xs.map(function (p) { return p.x; })], shown = 0;
    order.forEach(function (key, n) {
      var line = lines[key], colour = colours[n % colours.length];
      var ys = xs.map(function (p) {
        return p.setting < 0 || line.points[p.setting] === undefined ? null : line.points[p.setting];
      });
      shown += ys.filter(function (y) { return y !== null; }).length;
      series.push({label: line.rate + ' Hz, input ' + line.input, stroke: colour, width: 0,
                   paths: function () { return null; }, points: {show: true, size: 8, fill: colour}});
      columns.push(ys);
      (data.fit || []).forEach(function (fit) {
        if (fit.rate !== line.rate || fit.input !== line.input || fit.perBuffer === null) return;
        series.push({label: 'fit, ' + line.rate + ' Hz, input ' + line.input, stroke: colour, width: 1.5,
                     dash: [6, 4], points: {show: false}});
        columns.push(xs.map(function (p) { return fit.perBuffer * p.x + fit.fixedSamples; }));
      });
    });
    var uniqueSizes = sizes.filter(function (x, i) { return sizes.indexOf(x) === i; }).sort(function (a, b) {
      return a - b;
    });
    var plot = new uPlot({
      width: plotWidth(element), height: 280,
      scales: {x: {time: false, distr: 3, log: 2}},
      cursor: {drag: {x: true, y: false}},
      series: series,
      axes: [{label: 'buffer size (samples)', splits: function () { return uniqueSizes; }},
             {label: 'round trip (samples)', size: 70}]
    }, columns, element);
    element.setAttribute('data-drawn', 'true');
    element.setAttribute('data-points', String(shown));
    plots.push([plot, element]);
  }

  // The answer and the table to the clipboard, for a forum post or a
  // spreadsheet: through the clipboard's own interface where the browser
  // lets the page write to it, else by copying a selection. Where neither
  // works, the text is shown to be copied by hand. The button keeps the text
  // it copied in data-copied.
  function copyAnswer() {
    var button = document.getElementById('copy-answer');
    var source = document.getElementById('share-text');
    var status = document.getElementById('copy-status');
    var text = source.value;
    function copied() {
      button.setAttribute('data-copied', text);
      status.textContent = 'Copied: paste it where you like.';
    }
    function bySelection() {
      var area = document.createElement('textarea');
      area.value = text;
      area.setAttribute('readonly', '');
      area.style.position = 'fixed';
      area.style.opacity = '0';
      document.body.appendChild(area);
      area.select();
      var done = false;
      try { done = document.execCommand('copy'); } catch (error) { done = false; }
      document.body.removeChild(area);
      if (done) return copied();
      source.hidden = false;
      source.select();
      status.textContent = 'The browser would not copy: the text is selected below; copy it with Ctrl+C.';
    }
    if (navigator.clipboard && navigator.clipboard.writeText) navigator.clipboard.writeText(text).then(copied, bySelection);
    else bySelection();
  }
  var copyButton = document.getElementById('copy-answer');
  if (copyButton) copyButton.addEventListener('click', copyAnswer);

  if (data.runs.length > 1) drawRuns(); else drawRun(data.runs[0]);
  drawResponses();
  drawSettings();

  // Each plot follows its element's width: the window's, and the page's
  // own scroll bar once the plots make the page taller than the window.
  var resized = new ResizeObserver(function () {
    plots.forEach(function (entry) {
      var width = plotWidth(entry[1]);
      if (width !== entry[0].width) entry[0].setSize({width: width, height: entry[0].height});
    });
  });
  plots.forEach(function (entry) { resized.observe(entry[1]); });
})();
