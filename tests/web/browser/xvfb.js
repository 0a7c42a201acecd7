// Arguments for xvfb-run. With -a alone, tests that start displays at the
// same moment pick the same free number and one Xvfb fails to start; a
// random first number to search from keeps them apart.
'use strict';

function xvfbRunArgs() {
  return ['-a', '-n', String(100 + Math.floor(Math.random() * 30000)), '-s', '-screen 0 1920x1080x24'];
}

module.exports = { xvfbRunArgs };
