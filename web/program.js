// One run of a program, from the page's side: the module runs in a worker of
// its own (program_worker.js), so that the terminal draws in the page while
// the program computes in the worker. The page hands the worker the keys and
// tells it what the terminal has drawn, so that the program waits when the
// terminal is far behind; it takes the screen's bytes, the exit status and
// "output.txt".

// Starts the compiled module on the terminal, with the keys typed before it
// (bytes, maybe none). Gives the run's state: type(bytes)
// takes what the keyboard gives; done is settled with the exit status (or
// rejected when the module fails); output holds the pieces of "output.txt"
// once the run has ended, when the program made it.
export function startProgram(compiled, terminal, hooks, typedFirst) {
  const worker = new Worker(new URL('./program_worker.js', import.meta.url), { type: 'module' });
  const run = {
    output: null,
    type: (bytes) => worker.postMessage({ typed: bytes }),
    done: null,
  };
  let written = 0;
  run.done = new Promise((settle, fail) => {
    worker.onmessage = ({ data }) => {
      if (data.screen) {
        hooks?.screen?.(data.screen);
        written += data.screen.length;
        const upTo = written;
        terminal.write(data.screen, () => worker.postMessage({ drawn: upTo }));
      } else if (data.exit !== undefined) {
        run.output = data.output;
        worker.terminate();
        settle(data.exit);
      } else if (data.failed !== undefined) {
        worker.terminate();
        fail(new Error(data.failed));
      }
    };
    worker.onerror = (event) => {
      worker.terminate();
      fail(new Error(event.message));
    };
  });
  // Keys typed while the program loaded come with it, so that they are the worker's before the program starts.
  worker.postMessage({ compiled, typed: typedFirst });
  return run;
}
