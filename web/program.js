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
    type: (bytes) => worker.postMessage({ kind: 'typed', bytes }),
    done: null,
  };
  let written = 0;
  run.done = new Promise((settle, fail) => {
    // The messages of program_worker.js, each named by its kind.
    worker.onmessage = ({ data }) => {
      switch (data.kind) {
        case 'screen': {
          hooks?.screen?.(data.bytes);
          written += data.bytes.length;
          const upTo = written;
          terminal.write(data.bytes, () => worker.postMessage({ kind: 'drawn', upTo }));
          break;
        }
        case 'exit':
          run.output = data.output;
          worker.terminate();
          settle(data.status);
          break;
        case 'failed':
          worker.terminate();
          fail(new Error(data.message));
          break;
        default:
          worker.terminate();
          fail(new Error(`the worker sent a message of no kind the page knows: ${data.kind}`));
      }
    };
    worker.onerror = (event) => {
      worker.terminate();
      fail(new Error(event.message));
    };
  });
  // Keys typed while the program loaded come with it, so that they are the worker's before the program starts.
  worker.postMessage({ kind: 'start', compiled, typed: typedFirst });
  return run;
}
