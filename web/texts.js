// The page's own texts, in Russian and in English: every text the page shows
// around the terminal has its one home here. index.html names them in its
// elements (data-text="key", data-label="key" for an aria-label); page.js
// fills them in the page's language, and the rest it shows at a run's end.
// The programs' titles on the choice are the programs' own, in Russian in
// both languages, and stay in index.html.

export const texts = {
  ru: {
    title: 'Дискретная математика: четыре программы',
    heading: 'Дискретная математика',
    choiceIntro: 'Четыре консольные программы для упражнений с конечными множествами и бинарными ' +
      'отношениями. Выберите программу: она запустится в терминале на этой странице.',
    aboutRelationProps: 'relation_props: множество до 11 целых чисел, пары, включаемые в отношение и ' +
      'исключаемые из него, его матрица и четыре свойства',
    aboutPermutations: 'permutations: все перестановки n различных символов в лексикографическом ' +
      'порядке, на экране и в output.txt',
    aboutSubsets: 'subsets: все непустые подмножества множества в порядке кода Грея, на экране и в output.txt',
    aboutGraphComponents: 'graph_components: список пар на 1..n, его матрица, компоненты связности и ' +
      'меню правки',
    unknownProgram: 'Программы «{name}» здесь нет.',
    back: 'К выбору программы',
    runAgain: 'Запустить снова',
    downloadOutput: 'output.txt',
    downloadOutputUtf8: 'output.txt в UTF-8',
    breakHint: 'Ctrl+C прерывает работу программы.',
    turnPhone: 'Поверните телефон: в ширину экрана знаки терминала будут крупнее.',
    screenReader: 'Режим для программы чтения с экрана',
    touchKeys: 'Клавиши, которых нет на клавиатуре телефона',
    terminal: 'Терминал программы',
    failed: 'Программа не смогла работать: {message}',
    exitStatus: 'Код завершения {status}: {meaning}.',
    status: {
      0: 'нормальное завершение',
      255: 'работа прервана (Ctrl+C) или ввод с клавиатуры кончился, когда ожидалась клавиша',
      106: 'число введено неверно',
      101: 'запись не удалась: диск полон, или экран или output.txt нельзя было записать',
      2: 'output.txt нельзя создать: файл не найден',
      3: 'output.txt нельзя создать: каталог не найден',
      4: 'output.txt нельзя создать: открыто слишком много файлов',
      5: 'output.txt нельзя создать: доступ запрещён',
      150: 'диск защищён от записи (файловая система только для чтения)',
      '151-162': 'отказ устройства (150 и номер ошибки устройства); 162 — аппаратный сбой (ошибка ввода-вывода)',
      other: 'программа завершилась с этим кодом',
    },
  },
  en: {
    title: 'Discrete mathematics: four programs',
    heading: 'Discrete mathematics',
    choiceIntro: 'Four console programs for exercises on finite sets and binary relations. Choose one: it ' +
      'starts in a terminal on this page.',
    aboutRelationProps: 'relation_props: a set of up to 11 integers, pairs toggled into a relation, its ' +
      'matrix and four properties',
    aboutPermutations: 'permutations: all orderings of n distinct characters in lexicographic order, on the ' +
      'screen and in output.txt',
    aboutSubsets: 'subsets: every non-empty subset of a set in Gray-code order, on the screen and in output.txt',
    aboutGraphComponents: 'graph_components: a pair list on 1..n, its matrix, its connected components and ' +
      'an edit menu',
    unknownProgram: 'There is no program "{name}" here.',
    back: 'Back to the programs',
    runAgain: 'Run again',
    downloadOutput: 'output.txt',
    downloadOutputUtf8: 'output.txt in UTF-8',
    breakHint: 'Ctrl+C breaks the run.',
    turnPhone: 'Turn the phone: across the screen the terminal\'s characters are larger.',
    screenReader: 'Screen reader mode',
    touchKeys: 'Keys a phone\'s keyboard lacks',
    terminal: 'The program\'s terminal',
    failed: 'The program could not run: {message}',
    exitStatus: 'Exit status {status}: {meaning}.',
    status: {
      0: 'a normal end',
      255: 'a break (Ctrl+C), or the keyboard\'s input ended while a key was awaited',
      106: 'a number typed wrong',
      101: 'a write failed: the disk is full, or the screen or output.txt could not be written',
      2: 'output.txt cannot be created: file not found',
      3: 'output.txt cannot be created: its folder was not found',
      4: 'output.txt cannot be created: too many open files',
      5: 'output.txt cannot be created: access denied',
      150: 'the disk is write-protected (a read-only file system)',
      '151-162': 'a device failed (150 plus the device\'s error number); 162 a hardware failure (an I/O error)',
      other: 'the program ended with this status',
    },
  },
};

// Russian where the browser's languages include it, English otherwise.
export function pageLanguage(languages) {
  return languages.some((language) => language.toLowerCase().split('-')[0] === 'ru') ? 'ru' : 'en';
}

// A text with its {names} filled in.
export function textOf(language, key, values = {}) {
  return texts[language][key].replace(/\{(\w+)\}/g, (_, name) => String(values[name]));
}

// What a status means, from its own entry or the range that holds it.
export function statusMeaning(language, status) {
  const table = texts[language].status;
  if (Object.hasOwn(table, status)) return table[status];
  for (const [key, meaning] of Object.entries(table)) {
    const [low, high] = key.split('-').map(Number);
    if (high !== undefined && status >= low && status <= high) return meaning;
  }
  return table.other;
}
