// Fingers on the tablet page: CDP touch events for drags and pinches, a
// double tap, and the screen points of picture pixels and slider ms.
'use strict';

// A finger on the touch screen: CDP's touch events, which the page gets as
// touch and pointer events.
function touchScreen(cdp) {
  // Events carry their own times (s): a gesture's pace is the test's, not the machine's.
  let clock = Date.now() / 1000;
  const send = (type, points, dt = 0.016) => {
    clock = Math.max(clock + dt, Date.now() / 1000);
    return cdp.send('Input.dispatchTouchEvent',
      { type, timestamp: clock, touchPoints: points.map(([x, y], id) => ({ x, y, id })) });
  };
  return {
    // One finger from a point to another in steps, resting at the end before
    // it lifts, as a finger placing something does (a finger still moving
    // as it lifts flings, and the browser takes the next tap to stop it).
    async drag([x0, y0], [x1, y1], steps = 12) {
      await send('touchStart', [[x0, y0]]);
      for (let i = 1; i <= steps; i += 1) await send('touchMove', [[x0 + ((x1 - x0) * i) / steps, y0 + ((y1 - y0) * i) / steps]]);
      await send('touchMove', [[x1, y1]], 0.3);
      await send('touchEnd', []);
    },
    // Two fingers around a centre, from one spread to another.
    async pinch([cx, cy], from, to, steps = 10) {
      const at = (d) => [[cx - d / 2, cy], [cx + d / 2, cy]];
      await send('touchStart', at(from));
      for (let i = 1; i <= steps; i += 1) await send('touchMove', at(from + ((to - from) * i) / steps));
      await send('touchMove', at(to), 0.3);
      await send('touchEnd', []);
    },
  };
}

// Two taps in one turn of the page's event loop, so the machine's pace
// cannot pull them apart.
function doubleTap(page, x, y) {
  return page.evaluate(([cx, cy]) => {
    const img = document.querySelector('#pic img');
    for (let i = 0; i < 2; i += 1) {
      for (const type of ['pointerdown', 'pointerup']) {
        img.dispatchEvent(new PointerEvent(type, { bubbles: true, pointerId: 7 + i, pointerType: 'touch', clientX: cx, clientY: cy, isPrimary: true }));
      }
    }
  }, [x, y]);
}

// The screen point of a point of the shown picture (in its pixels).
async function screenPoint(page, u, v) {
  return page.evaluate(([pu, pv]) => {
    const img = document.querySelector('#pic img');
    const r = document.getElementById('pic').getBoundingClientRect();
    const scale = Math.min(r.width / img.naturalWidth, r.height / img.naturalHeight);
    return [r.left + (r.width - img.naturalWidth * scale) / 2 + pu * scale, r.top + (r.height - img.naturalHeight * scale) / 2 + pv * scale];
  }, [u, v]);
}

// The screen point of a ms on the slider's track.
async function trackPoint(page, ms, max) {
  const box = await page.locator('#seek').boundingBox();
  return [box.x + 8 + ((box.width - 16) * ms) / max, box.y + box.height / 2];
}

module.exports = { touchScreen, doubleTap, screenPoint, trackPoint };
