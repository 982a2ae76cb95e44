// Draws the page's plots from the data embedded in it, once it has loaded.
// view/page.cpp writes this script into the page after everything it uses,
// and the two must agree on the following; change them together.
//
// Elements the C++ writes:
//   view-data    a JSON script element holding the data below;
//   plot-K       one empty element per input K (0, 1, ...), for the plot
//                around its peak, of that run or of every run;
//   overview     one empty element for the whole run, with one run only
//                that kept its overview (not one left of a series);
//   gain-K       one empty element per input K, for its gain against
//   delay-K      frequency and for its phase and group delays, of every run.
// The global uPlot comes from the plotting library, written before this.
// A drawn plot's element gets data-drawn="true"; an input with nothing to
// plot gets a line of text instead. A plot around a peak keeps in its
// element's data-view the first and last sample in view ("min max").
//
// Keys of the data, as view/summary.cpp writes them:
//   runs[]                   one per report; more than one means several runs
//     .bucketSize            samples per overview pair (one run only)
//     .channels[K]           input K of that run:
//       .input               its number
//       .position            the peak's sample; -1 when every value is zero
//       .onset               where the rise crosses half the peak
//       .subsample           the sub-sample peak
//       .windowStart         the first sample of .window
//       .window[]            the values around the peak
//       .overviewMin[]       the smallest and largest value of each
//       .overviewMax[]       overview pair (one run only)
//       .response            null when every value is zero, else:
//         .hz[]              the frequencies, the same in every run: in
//                            the first run with a response only
//         .gainDb[]          the gain at each, in dB of full scale
//         .phaseDelay[]      the phase and group delays at each, in
//         .groupDelay[]      samples from the start of the report
(function () {
  'use strict';
  var data = JSON.parse(document.getElementById('view-data').textContent);
  var colours = ['#1f77b4', '#2ca02c', '#9467bd', '#8c564b', '#e377c2', '#17becf', '#7f7f7f', '#bcbd22'];
  var peakColour = '#d62728', onsetColour = '#ff7f0e';

  function plotWidth(element) {
    return Math.max(360, Math.min(1200, element.clientWidth || document.body.clientWidth - 40));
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

  // The middle of the values (the mean of the middle two of an even count).
  function median(values) {
    var sorted = values.slice().sort(function (a, b) { return a - b; });
    var n = sorted.length;
    return n % 2 ? sorted[(n - 1) / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
  }

  var plots = [];

  // Several runs: each input's windows one over the other, on the samples
  // they share or not.
  function drawRuns() {
    var inputs = 0;
    data.runs.forEach(function (run) { inputs = Math.max(inputs, run.channels.length); });
    for (var k = 0; k < inputs; ++k) {
      var element = document.getElementById('plot-' + k);
      var first = Infinity, last = -Infinity;
      data.runs.forEach(function (run) {
        var channel = run.channels[k];
        if (!channel || channel.position < 0) return;
        first = Math.min(first, channel.windowStart);
        last = Math.max(last, channel.windowStart + channel.window.length - 1);
      });
      if (first > last) {
        element.textContent = 'Every value is zero in every run: nothing to plot.';
        continue;
      }
      var xs = [];
      for (var x = first; x <= last; ++x) xs.push(x);
      // Each run's line; under them a band from the smallest to the largest
      // value of the runs at each sample, so that runs that measure alike
      // still show how far apart they are. The legend gives each run's
      // value at the cursor.
      var lows = new Array(xs.length).fill(null), highs = new Array(xs.length).fill(null);
      var columns = [xs, lows, highs], series = [{label: 'sample'},
        {label: 'runs\u2019 smallest', stroke: '#999', width: 0.5},
        {label: 'runs\u2019 largest', stroke: '#999', width: 0.5}];
      var onsets = [], peaks = [], subsamples = [];
      data.runs.forEach(function (run, r) {
        var channel = run.channels[k];
        var ys = new Array(xs.length).fill(null);
        if (channel && channel.position >= 0) {
          for (var i = 0; i < channel.window.length; ++i) {
            var at = channel.windowStart + i - first, value = channel.window[i];
            ys[at] = value;
            lows[at] = lows[at] === null ? value : Math.min(lows[at], value);
            highs[at] = highs[at] === null ? value : Math.max(highs[at], value);
          }
          onsets.push(channel.onset);
          peaks.push(channel.position);
          subsamples.push(channel.subsample);
        }
        columns.push(ys);
        series.push({label: 'run ' + (r + 1), stroke: colours[r % colours.length], width: 1.5});
      });
      var spread = {min: Math.min.apply(null, subsamples), median: median(subsamples),
                    max: Math.max.apply(null, subsamples)};
      var plot = new uPlot({
        width: plotWidth(element), height: 280,
        scales: {x: {time: false}},
        cursor: {drag: {x: true, y: false}},
        series: series,
        bands: [{series: [2, 1], fill: 'rgba(0, 0, 0, 0.12)'}],
        axes: [{label: 'sample'}, {label: 'value', size: 60}],
        plugins: [marks([{at: spread.median, colour: peakColour}], [], spread),
                  opensOnResponse(element, median(onsets), median(peaks), first, last)]
      }, columns, element);
      element.setAttribute('data-drawn', 'true');
      plots.push([plot, element]);
    }
  }

  function drawRun(run) {
    run.channels.forEach(function (channel, k) {
      var element = document.getElementById('plot-' + k);
      if (channel.position < 0) {
        element.textContent = 'Every value is zero: nothing to plot.';
        return;
      }
      var xs = new Array(channel.window.length);
      for (var i = 0; i < xs.length; ++i) xs[i] = channel.windowStart + i;
      var colour = colours[k % colours.length];
      var last = channel.windowStart + channel.window.length - 1;
      var peakValue = channel.window[channel.position - channel.windowStart];
      var lines = [{at: channel.onset, colour: onsetColour, dashed: true}, {at: channel.position, colour: peakColour}];
      var points = [{at: channel.position, value: peakValue, colour: peakColour},
                    {at: channel.onset, value: peakValue / 2, colour: onsetColour, diamond: true}];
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
  // a response flat within a hundredth of a sample or a dB looks flat.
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
  // (one run: one line each). A run where the input is silent leaves a gap.
  function drawResponses() {
    var several = data.runs.length > 1;
    var inputs = 0;
    data.runs.forEach(function (run) { inputs = Math.max(inputs, run.channels.length); });
    for (var k = 0; k < inputs; ++k) {
      var gain = document.getElementById('gain-' + k), delay = document.getElementById('delay-' + k);
      var hz = null;
      data.runs.forEach(function (run) {
        var channel = run.channels[k];
        if (!hz && channel && channel.response) hz = channel.response.hz;
      });
      if (!hz || hz.length === 0) {
        gain.textContent = 'Every value is zero' + (several ? ' in every run' : '') + ': no response to plot.';
        continue;
      }
      var gaps = new Array(hz.length).fill(null);
      var gainSeries = [{label: 'Hz'}], gainColumns = [hz], delaySeries = [{label: 'Hz'}], delayColumns = [hz];
      data.runs.forEach(function (run, r) {
        var response = run.channels[k] ? run.channels[k].response : null;
        var name = several ? 'run ' + (r + 1) : 'input ' + k;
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

  if (data.runs.length > 1) drawRuns(); else drawRun(data.runs[0]);
  drawResponses();

  window.addEventListener('resize', function () {
    plots.forEach(function (entry) { entry[0].setSize({width: plotWidth(entry[1]), height: entry[0].height}); });
  });
})();
