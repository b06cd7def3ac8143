{ Solver runtime: LU factors of the diagonal blocks of the ordered Jacobian, sparse and left-looking with threshold partial pivoting, finished densely where a block fills in, and solves with them. }
unit KRVSPLU;

{ A block is factored column by column in the ordering's own column order
  (Gilbert and Peierls): column J is solved against the factors of the
  columns before it, visiting only the factor columns its nonzeros reach,
  and its pivot is then chosen among the rows not yet pivotal. The ordering
  puts every torn column last in the group it was torn from, so a tear that
  only closes a small cycle is eliminated within that cycle and the work
  and fill follow the coupling that is really there: a chain or a ring of
  small cycles costs time and memory in proportion to its size, with one
  dense column for a tear that spans the block. A block whose substitution
  breaks down is simply pivoted. The diagonal row is kept as pivot while it
  is within PivotTol of the best row (each row measured against its own
  largest entry), so that the factors keep the ordering's sparsity.

  Where the tears leave a dense system (a strongly coupled block, whose
  torn columns form a border that every later one reaches through the
  others) the sparse factors would hold that system's full square with an
  index to every entry, and their update would go through those indices.
  Once DenseRun columns in a row have each reached at least DenseShare of
  the rows not yet pivotal, and those rows are at least DenseMin, the
  block is finished densely. From there on a column that reaches no pivot
  step costs no fill and is still factored at once; every other one is
  deferred. The deferred columns, reduced by all the sparse steps, form
  their Schur complement on the rows left: a square stored densely and
  factored with the same pivot rule, by panels so that its update runs
  from the cache. Their part in the sparse rows (U's border) is not kept: a
  solve takes it again from the matrix's own entries through L. The memory
  is thus the sparse factors and one square as wide as the deferred
  columns, which for a border of torn columns is the torn system.

  Rows and columns are the matrix's positions, 0-based. The steps of a
  block are its positions too, taken in factoring order: step K factors
  column ColAt[K], which is K until a dense finish defers columns. A solve
  works by step, and puts a finished block's values at their columns when
  it is done with it. The blocks must be factored in position order, each
  once per factorization. }

{$MODE Delphi}

interface

type
  { The dense finish of one block: its last steps First..Last (M of them),
    their Schur complement's factors by column (M x M: L's multipliers
    below the diagonal, U on and above it); its pivot rows and columns are
    the factorization's PivotRow and ColAt from First on. }
  TDenseFinish = record
    First, Last, M: LONGINT;
    Lu: array of DOUBLE;
  end;

  TSparseLu = record
    { Step K: its column ColAt[K] (and column C's step StepAt[C]), its
      pivot row PivotRow[K] and value Pivot[K]; L's column (its original
      rows, the multipliers) at LStart[K] .. LStart[K + 1] - 1; U's column
      (the steps above it, the values) at UStart[K] .. UStart[K + 1] - 1.
      A step of a dense finish has empty sparse columns. }
    LStart, LRow, UStart, URow, PivotRow, ColAt, StepAt: array of LONGINT;
    LVal, UVal, Pivot: array of DOUBLE;
    LUsed, UUsed: LONGINT;
    { The dense finishes of this factorization in block order, Finishes[0 ..
      FinishCount - 1]; the slots after them keep their storage for the
      next factorization. }
    Finishes: array of TDenseFinish;
    FinishCount: LONGINT;
    { The fewest rows left that a block is finished densely with:
      DenseMinDefault unless set after SparseLuPrepare (the tests reach the
      dense finish with small blocks so). }
    DenseMin: LONGINT;
    { Work space, one slot a row: the column being solved, each row's pivot
      step (-1 while it has none), the column that last visited a row, the
      depth-first search's stack and its place in each factor column, the
      reached pivot steps and the candidate rows; each row's place in the
      dense finish being factored (-1 outside it). }
    X: array of DOUBLE;
    StepOf, Seen, Stack, Next, Reach, Cand, DenseAt: array of LONGINT;
    { The dense update's packed rows; in a solve, each row's right-hand
      side, and a finished block's values on their way from its steps to
      their columns. }
    Pack, Rhs, DenseX: array of DOUBLE;
  end;

{ Sizes the work space for N positions and forgets any factors. }
procedure SparseLuPrepare(var F: TSparseLu; N: LONGINT);

{ Forgets the factors, before the first block of a new factorization. }
procedure SparseLuRestart(var F: TSparseLu);

{ Factors the block First..Last of the matrix given by columns (the rows of
  column C at ColRow[ColStart[C] ..], its values at Value[ColEntry[..]]);
  entries outside the block are passed over. RowMax holds each row's
  largest magnitude. False when the block is singular: no row left is above
  PivotRatio of its own largest entry. }
function SparseLuFactor(var F: TSparseLu; First, Last: LONGINT;
  const ColStart, ColRow, ColEntry: array of LONGINT;
  const Value, RowMax: array of DOUBLE): BOOLEAN;

{ Solves A * X = -G for the whole block lower-triangular matrix whose
  blocks BlockFirst[B]..BlockLast[B] are factored: block by block, each
  row's right-hand side less the entries left of its block (row P's
  entries at RowStart[P] .. RowInner[P] - 1, columns RowCol, values Value)
  times the solution so far; a block's own entries (from RowInner[P] on)
  serve its dense finish. }
procedure SparseLuSolve(var F: TSparseLu; const BlockFirst, BlockLast,
  RowStart, RowInner, RowCol: array of LONGINT; const Value, G: array of DOUBLE;
  var X: array of DOUBLE);

const
  { The smallest pivot, relative to its row's largest entry. }
  PivotRatio = 1.0E-12;
  { The diagonal stays the pivot while it is at least this part of the best. }
  PivotTol = 1.0E-3;
  { A column is dense when it reaches this part of the rows not yet
    pivotal; this many dense columns in a row finish the block densely, so
    that one tear spanning a block does not. }
  DenseShare = 0.5;
  DenseRun = 4;
  { Below this many rows left a dense finish saves nothing worth its square. }
  DenseMinDefault = 32;

implementation

const
  { The dense factorization's panel: its columns, and the rows of it
    packed at a time for the update (they stay in the cache while every
    column of the trailing part passes them). }
  PanelWidth = 48;
  PackRows = 256;

procedure SparseLuPrepare(var F: TSparseLu; N: LONGINT);
var
  R: LONGINT;
begin
  SetLength(F.LStart, N + 1);
  SetLength(F.UStart, N + 1);
  SetLength(F.PivotRow, N);
  SetLength(F.Pivot, N);
  SetLength(F.X, N);
  SetLength(F.Rhs, N);
  SetLength(F.StepOf, N);
  SetLength(F.Seen, N);
  SetLength(F.Stack, N);
  SetLength(F.Next, N);
  SetLength(F.Reach, N);
  SetLength(F.Cand, N);
  SetLength(F.DenseAt, N);
  SetLength(F.ColAt, N);
  SetLength(F.StepAt, N);
  SetLength(F.Finishes, 0);
  F.DenseMin := DenseMinDefault;
  for R := 0 to N - 1 do
  begin
    F.X[R] := 0.0;
    F.DenseAt[R] := -1;
  end;
  SparseLuRestart(F);
end;

procedure SparseLuRestart(var F: TSparseLu);
var
  R: LONGINT;
begin
  F.LUsed := 0;
  F.UUsed := 0;
  F.FinishCount := 0;
  for R := 0 to High(F.Seen) do
  begin
    F.Seen[R] := -1;
    F.StepOf[R] := -1;
  end;
end;

{ Room for Count more entries in L (InL) or U, grown geometrically. }
procedure Reserve(var F: TSparseLu; InL: BOOLEAN; Count: LONGINT);
var
  Need, Room: LONGINT;
begin
  if InL then
  begin
    Need := F.LUsed + Count;
    Room := Length(F.LRow);
  end
  else
  begin
    Need := F.UUsed + Count;
    Room := Length(F.URow);
  end;
  if Need <= Room then
    Exit;
  if Room < Need div 2 then
    Room := Need
  else
    Room := Need + Need div 2;
  if InL then
  begin
    SetLength(F.LRow, Room);
    SetLength(F.LVal, Room);
  end
  else
  begin
    SetLength(F.URow, Room);
    SetLength(F.UVal, Room);
  end;
end;

{ Every pivot step that column J reaches from the pivotal row R, after the
  steps it depends on: a depth-first search through L's columns, kept on
  an explicit stack (a chain of cycles is as deep as the block is long).
  Reached rows not yet pivotal join the candidates. Top counts down as the
  finished steps are put into Reach[Top ..]. }
procedure SearchFrom(var F: TSparseLu; J, R: LONGINT; var Top, NCand: LONGINT);
var
  Depth, K, P, Q: LONGINT;
begin
  F.Seen[R] := J;
  Depth := 0;
  F.Stack[0] := F.StepOf[R];
  F.Next[0] := F.LStart[F.StepOf[R]];
  repeat
    K := F.Stack[Depth];
    P := F.Next[Depth];
    { The next row of L's column K not yet seen by this column. }
    while P < F.LStart[K + 1] do
    begin
      Q := F.LRow[P];
      Inc(P);
      if F.Seen[Q] = J then
        Continue;
      F.Seen[Q] := J;
      if F.StepOf[Q] < 0 then
      begin
        F.Cand[NCand] := Q;
        Inc(NCand);
        Continue;
      end;
      { A pivotal row: its step first. }
      F.Next[Depth] := P;
      Inc(Depth);
      F.Stack[Depth] := F.StepOf[Q];
      F.Next[Depth] := F.LStart[F.StepOf[Q]];
      P := -1;
      Break;
    end;
    if P < 0 then
      Continue;
    Dec(Top);
    F.Reach[Top] := K;
    Dec(Depth);
  until Depth < 0;
end;

{ Column J of the block First..Last into X, and what it reaches: the
  candidate rows Cand[0 .. NCand - 1], and in Reach[Top .. Last - First]
  the pivot steps in an order that each depends only on those before it. }
procedure ReachColumn(var F: TSparseLu; J, First, Last: LONGINT;
  const ColStart, ColRow, ColEntry: array of LONGINT; const Value: array of DOUBLE;
  out Top, NCand: LONGINT);
var
  P, R: LONGINT;
begin
  Top := Last - First + 1;
  NCand := 0;
  for P := ColStart[J] to ColStart[J + 1] - 1 do
  begin
    R := ColRow[P];
    if R <= Last then
      F.X[R] := Value[ColEntry[P]];
  end;
  for P := ColStart[J] to ColStart[J + 1] - 1 do
  begin
    R := ColRow[P];
    if (R > Last) or (F.Seen[R] = J) then
      Continue;
    Assert(R >= First);
    if F.StepOf[R] >= 0 then
      SearchFrom(F, J, R, Top, NCand)
    else
    begin
      F.Seen[R] := J;
      F.Cand[NCand] := R;
      Inc(NCand);
    end;
  end;
end;

{ The reached steps Reach[Top .. Last - First] taken off the column in X in
  their order, each one's multiples of its L column off the rows below it;
  with KeepU their multiples are U's column, appended. }
procedure UpdateColumn(var F: TSparseLu; Top, Last, First: LONGINT; KeepU: BOOLEAN);
var
  P, Q, K, R: LONGINT;
  U: DOUBLE;
  Xp, LVal: PDouble;
  LRow: PLongint;
begin
  if KeepU then
    Reserve(F, False, Last - First + 1 - Top);
  { Through plain pointers: where the coupling is dense this is the
    factorization's inner loop. }
  Xp := PDouble(F.X);
  LRow := PLongint(F.LRow);
  LVal := PDouble(F.LVal);
  for P := Top to Last - First do
  begin
    K := F.Reach[P];
    R := F.PivotRow[K];
    U := Xp[R];
    Xp[R] := 0.0;
    if U = 0.0 then
      Continue;
    if KeepU then
    begin
      F.URow[F.UUsed] := K;
      F.UVal[F.UUsed] := U;
      Inc(F.UUsed);
    end;
    for Q := F.LStart[K] to F.LStart[K + 1] - 1 do
      Xp[LRow[Q]] := Xp[LRow[Q]] - LVal[Q] * U;
  end;
end;

{ A value's size against its row's largest entry; 0 for an empty row. }
function RowRatio(V, Max: DOUBLE): DOUBLE; inline;
begin
  if Max > 0.0 then
    Result := Abs(V) / Max
  else
    Result := 0.0;
end;

{ The pivot rule, shared by the sparse and the dense steps: the diagonal
  row while it is near the best, else the best, else none (-1). A ratio
  that is not a number is never chosen: the comparisons are false. }
function ChoosePivot(Diag, Best: LONGINT; DiagRatio, BestRatio: DOUBLE): LONGINT;
begin
  if (Diag >= 0) and (DiagRatio > PivotRatio) and (DiagRatio >= PivotTol * BestRatio) then
    Result := Diag
  else if BestRatio > PivotRatio then
    Result := Best
  else
    Result := -1;
end;

{ Column K of the M x M matrix by columns at S. }
function ColumnOf(S: PDouble; K, M: LONGINT): PDouble; inline;
begin
  Result := S + PtrInt(K) * M;
end;

{ X less the columns From .. Upto - 1 of the unit lower triangle of the
  M x M square S times X's own entries at those columns, on the rows below
  each column up to Rows - 1: forward substitution, a column at a time. }
procedure LowerSweep(S: PDouble; M, From, Upto, Rows: LONGINT; X: PDouble);
var
  Q, I: LONGINT;
  T: DOUBLE;
  Cq: PDouble;
begin
  for Q := From to Upto - 1 do
  begin
    T := X[Q];
    if T <> 0.0 then
    begin
      Cq := ColumnOf(S, Q, M);
      for I := Q + 1 to Rows - 1 do
        X[I] := X[I] - Cq[I] * T;
    end;
  end;
end;

{ Rows K and P of the dense finish D exchanged, with the rows they hold. }
procedure SwapDenseRows(var F: TSparseLu; const D: TDenseFinish; K, P: LONGINT);
var
  J, R: LONGINT;
  T: DOUBLE;
  C: PDouble;
begin
  C := PDouble(D.Lu);
  for J := 0 to D.M - 1 do
  begin
    T := C[K];
    C[K] := C[P];
    C[P] := T;
    Inc(C, D.M);
  end;
  R := F.PivotRow[D.First + K];
  F.PivotRow[D.First + K] := F.PivotRow[D.First + P];
  F.PivotRow[D.First + P] := R;
  F.DenseAt[F.PivotRow[D.First + K]] := K;
  F.DenseAt[F.PivotRow[D.First + P]] := P;
end;

{ C := C - A * B for a column pair (or, without Two, one column) of the
  trailing part: A is Rows rows packed four at a time ([group][step][4]),
  W steps; B0, B1 the columns' W entries of U; C0, C1 their entries in the
  rows packed. Each 4 x 2 tile is summed in registers. }
procedure UpdateTiles(Pa, B0, B1, C0, C1: PDouble; Rows, W: LONGINT; Two: BOOLEAN);
var
  G, P, Valid: LONGINT;
  A0, A1, A2, A3, X0, X1, S00, S10, S20, S30, S01, S11, S21, S31: DOUBLE;
begin
  G := 0;
  while G < Rows do
  begin
    S00 := 0.0; S10 := 0.0; S20 := 0.0; S30 := 0.0;
    S01 := 0.0; S11 := 0.0; S21 := 0.0; S31 := 0.0;
    for P := 0 to W - 1 do
    begin
      A0 := Pa[0]; A1 := Pa[1]; A2 := Pa[2]; A3 := Pa[3];
      X0 := B0[P]; X1 := B1[P];
      S00 := S00 + A0 * X0; S10 := S10 + A1 * X0; S20 := S20 + A2 * X0; S30 := S30 + A3 * X0;
      S01 := S01 + A0 * X1; S11 := S11 + A1 * X1; S21 := S21 + A2 * X1; S31 := S31 + A3 * X1;
      Inc(Pa, 4);
    end;
    Valid := Rows - G;
    C0[0] := C0[0] - S00;
    if Valid > 1 then C0[1] := C0[1] - S10;
    if Valid > 2 then C0[2] := C0[2] - S20;
    if Valid > 3 then C0[3] := C0[3] - S30;
    if Two then
    begin
      C1[0] := C1[0] - S01;
      if Valid > 1 then C1[1] := C1[1] - S11;
      if Valid > 2 then C1[2] := C1[2] - S21;
      if Valid > 3 then C1[3] := C1[3] - S31;
    end;
    Inc(C0, 4);
    Inc(C1, 4);
    Inc(G, 4);
  end;
end;

{ The trailing part of D (rows and columns from Kb + W on) less the
  product of the panel's L (those rows, columns Kb ..) and its U rows
  (rows Kb .., those columns), PackRows rows at a time. }
procedure UpdateTrailing(var F: TSparseLu; const D: TDenseFinish; Kb, W: LONGINT);
var
  M, From, I0, Rows, I, Q, J: LONGINT;
  S, Pk, Pa, B0, C0: PDouble;
begin
  Assert(Length(F.Pack) >= PackRows * W);
  M := D.M;
  S := PDouble(D.Lu);
  From := Kb + W;
  Pk := PDouble(F.Pack);
  I0 := From;
  while I0 < M do
  begin
    Rows := M - I0;
    if Rows > PackRows then
      Rows := PackRows;
    { L's rows I0 .. I0 + Rows - 1, four rows side by side a step, the last
      group padded with zeros. }
    for I := 0 to ((Rows + 3) div 4) * 4 - 1 do
    begin
      Pa := Pk + ((I div 4) * W) * 4 + I mod 4;
      for Q := 0 to W - 1 do
      begin
        if I < Rows then
          Pa^ := ColumnOf(S, Kb + Q, M)[I0 + I]
        else
          Pa^ := 0.0;
        Inc(Pa, 4);
      end;
    end;
    J := From;
    while J < M do
    begin
      B0 := ColumnOf(S, J, M) + Kb;
      C0 := ColumnOf(S, J, M) + I0;
      if J + 1 < M then
        UpdateTiles(Pk, B0, B0 + M, C0, C0 + M, Rows, W, True)
      else
        UpdateTiles(Pk, B0, B0, C0, C0, Rows, W, False);
      Inc(J, 2);
    end;
    Inc(I0, Rows);
  end;
end;

{ LU factors of D's square in place, by panels of PanelWidth columns:
  each panel's columns left-looking within it, pivoted by the rule of the
  sparse steps (the diagonal of a step is the row at its column's position,
  wherever the exchanges have put it), then U's rows of the panel and the
  update of the rest. False when a step finds no pivot. }
function DenseFactor(var F: TSparseLu; var D: TDenseFinish; const RowMax: array of DOUBLE): BOOLEAN;
var
  M, Kb, W, K, I, J, Best, Diag: LONGINT;
  S, Ck: PDouble;
  Piv, Ratio, BestRatio, DiagRatio: DOUBLE;
begin
  M := D.M;
  S := PDouble(D.Lu);
  Kb := 0;
  while Kb < M do
  begin
    W := M - Kb;
    if W > PanelWidth then
      W := PanelWidth;
    for K := Kb to Kb + W - 1 do
    begin
      Ck := ColumnOf(S, K, M);
      LowerSweep(S, M, Kb, K, M, Ck);
      Best := -1;
      BestRatio := 0.0;
      for I := K to M - 1 do
      begin
        Ratio := RowRatio(Ck[I], RowMax[F.PivotRow[D.First + I]]);
        if Ratio > BestRatio then
        begin
          BestRatio := Ratio;
          Best := I;
        end;
      end;
      Diag := F.DenseAt[F.ColAt[D.First + K]];
      DiagRatio := 0.0;
      if Diag >= K then
        DiagRatio := RowRatio(Ck[Diag], RowMax[F.ColAt[D.First + K]])
      else
        Diag := -1;
      Best := ChoosePivot(Diag, Best, DiagRatio, BestRatio);
      if Best < 0 then
        Exit(False);
      if Best <> K then
        SwapDenseRows(F, D, K, Best);
      Piv := Ck[K];
      F.Pivot[D.First + K] := Piv;
      for I := K + 1 to M - 1 do
        Ck[I] := Ck[I] / Piv;
    end;
    { U's rows of the panel: its unit lower triangle solved on each column
      right of it. }
    for J := Kb + W to M - 1 do
      LowerSweep(S, M, Kb, Kb + W, Kb + W, ColumnOf(S, J, M));
    UpdateTrailing(F, D, Kb, W);
    Inc(Kb, W);
  end;
  Result := True;
end;

{ Finishes the block First..Last densely: its deferred columns (those of
  J0..Last without a step) take the steps from Split on, the rows not yet
  pivotal, in position order, the square's rows; each deferred column,
  reduced by all the sparse steps, becomes its column; then the square is
  factored. }
function DenseFinish(var F: TSparseLu; J0, Split, First, Last: LONGINT;
  const ColStart, ColRow, ColEntry: array of LONGINT;
  const Value, RowMax: array of DOUBLE): BOOLEAN;
var
  M, R, K, J, P, Top, NCand: LONGINT;
  S, C: PDouble;
begin
  if F.FinishCount = Length(F.Finishes) then
    SetLength(F.Finishes, F.FinishCount + 1);
  M := Last - Split + 1;
  F.Finishes[F.FinishCount].First := Split;
  F.Finishes[F.FinishCount].Last := Last;
  F.Finishes[F.FinishCount].M := M;
  { A square of another size is replaced, never copied: it may be most of
    the solver's memory. }
  if Length(F.Finishes[F.FinishCount].Lu) <> Int64(M) * M then
  begin
    SetLength(F.Finishes[F.FinishCount].Lu, 0);
    SetLength(F.Finishes[F.FinishCount].Lu, Int64(M) * M);
  end;
  if Length(F.Pack) = 0 then
    SetLength(F.Pack, PackRows * PanelWidth);
  if Length(F.DenseX) < Last - First + 1 then
    SetLength(F.DenseX, Last - First + 1);
  K := Split;
  for J := J0 to Last do
    if F.StepAt[J] < 0 then
    begin
      F.ColAt[K] := J;
      F.StepAt[J] := K;
      Inc(K);
    end;
  K := 0;
  for R := First to Last do
    if F.StepOf[R] < 0 then
    begin
      F.PivotRow[Split + K] := R;
      F.DenseAt[R] := K;
      Inc(K);
    end;
  Assert(K = M);
  S := PDouble(F.Finishes[F.FinishCount].Lu);
  for K := Split to Last do
  begin
    F.LStart[K + 1] := F.LUsed;
    F.UStart[K + 1] := F.UUsed;
    J := F.ColAt[K];
    ReachColumn(F, J, First, Last, ColStart, ColRow, ColEntry, Value, Top, NCand);
    UpdateColumn(F, Top, Last, First, False);
    C := ColumnOf(S, K - Split, M);
    for R := 0 to M - 1 do
      C[R] := 0.0;
    for P := 0 to NCand - 1 do
    begin
      R := F.Cand[P];
      Assert(F.DenseAt[R] >= 0);
      C[F.DenseAt[R]] := F.X[R];
      F.X[R] := 0.0;
    end;
  end;
  Result := DenseFactor(F, F.Finishes[F.FinishCount], RowMax);
  for K := Split to Last do
  begin
    F.DenseAt[F.PivotRow[K]] := -1;
    if Result then
      F.StepOf[F.PivotRow[K]] := K;
  end;
  if Result then
    Inc(F.FinishCount);
end;

{ The pivot of step K, column J, whose reduced values are in X at the
  candidate rows: its L column from them, or False when none is fit. }
function PivotColumn(var F: TSparseLu; K, J, NCand: LONGINT; const RowMax: array of DOUBLE): BOOLEAN;
var
  P, R, Best, Diag: LONGINT;
  Piv, Ratio, BestRatio, DiagRatio: DOUBLE;
begin
  Best := -1;
  BestRatio := 0.0;
  Diag := -1;
  DiagRatio := 0.0;
  for P := 0 to NCand - 1 do
  begin
    R := F.Cand[P];
    Ratio := RowRatio(F.X[R], RowMax[R]);
    if Ratio > BestRatio then
    begin
      BestRatio := Ratio;
      Best := R;
    end;
    if R = J then
    begin
      Diag := R;
      DiagRatio := Ratio;
    end;
  end;
  Best := ChoosePivot(Diag, Best, DiagRatio, BestRatio);
  if Best < 0 then
  begin
    for P := 0 to NCand - 1 do
      F.X[F.Cand[P]] := 0.0;
    Exit(False);
  end;
  Piv := F.X[Best];
  F.Pivot[K] := Piv;
  F.PivotRow[K] := Best;
  F.StepOf[Best] := K;
  F.X[Best] := 0.0;
  Reserve(F, True, NCand);
  for P := 0 to NCand - 1 do
  begin
    R := F.Cand[P];
    if (R <> Best) and (F.X[R] <> 0.0) then
    begin
      F.LRow[F.LUsed] := R;
      F.LVal[F.LUsed] := F.X[R] / Piv;
      Inc(F.LUsed);
    end;
    F.X[R] := 0.0;
  end;
  Result := True;
end;

{ True when column J has an entry in a pivotal row of the block ending at
  Last: it reaches a pivot step. }
function ReachesStep(const F: TSparseLu; J, Last: LONGINT; const ColStart, ColRow: array of LONGINT): BOOLEAN;
var
  P: LONGINT;
begin
  for P := ColStart[J] to ColStart[J + 1] - 1 do
    if (ColRow[P] <= Last) and (F.StepOf[ColRow[P]] >= 0) then
      Exit(True);
  Result := False;
end;

{ Column J's reach forgotten, as if it had not been taken: its values out
  of the work space and the rows it visited unmarked. }
procedure ForgetColumn(var F: TSparseLu; J, Top, NCand, First, Last: LONGINT;
  const ColStart, ColRow: array of LONGINT);
var
  P: LONGINT;
begin
  for P := ColStart[J] to ColStart[J + 1] - 1 do
    if ColRow[P] <= Last then
      F.X[ColRow[P]] := 0.0;
  for P := 0 to NCand - 1 do
    F.Seen[F.Cand[P]] := -1;
  for P := Top to Last - First do
    F.Seen[F.PivotRow[F.Reach[P]]] := -1;
end;

function SparseLuFactor(var F: TSparseLu; First, Last: LONGINT;
  const ColStart, ColRow, ColEntry: array of LONGINT;
  const Value, RowMax: array of DOUBLE): BOOLEAN;
var
  J, K, Top, NCand, DenseSeen, J0: LONGINT;
begin
  Assert((First >= 0) and (Last >= First) and (Last < Length(F.X)));
  DenseSeen := 0;
  J0 := -1;
  K := First;
  for J := First to Last do
  begin
    { Once finishing densely, a column that reaches a step is deferred. }
    if (J0 >= 0) and ReachesStep(F, J, Last, ColStart, ColRow) then
    begin
      F.StepAt[J] := -1;
      Continue;
    end;
    F.LStart[K] := F.LUsed;
    F.UStart[K] := F.UUsed;
    ReachColumn(F, J, First, Last, ColStart, ColRow, ColEntry, Value, Top, NCand);
    if J0 < 0 then
    begin
      if NCand >= DenseShare * (Last - J + 1) then
        Inc(DenseSeen)
      else
        DenseSeen := 0;
      if (DenseSeen >= DenseRun) and (Last - J + 1 >= F.DenseMin) then
      begin
        J0 := J;
        if Top <= Last - First then
        begin
          ForgetColumn(F, J, Top, NCand, First, Last, ColStart, ColRow);
          F.StepAt[J] := -1;
          Continue;
        end;
      end;
    end;
    F.ColAt[K] := J;
    F.StepAt[J] := K;
    UpdateColumn(F, Top, Last, First, True);
    if not PivotColumn(F, K, J, NCand, RowMax) then
      Exit(False);
    Inc(K);
  end;
  F.LStart[K] := F.LUsed;
  F.UStart[K] := F.UUsed;
  if K <= Last then
    Exit(DenseFinish(F, J0, K, First, Last, ColStart, ColRow, ColEntry, Value, RowMax));
  Result := True;
end;

{ The dense finish D of the block from First in a solve, its values by
  step in X: once L's sparse steps have left its rows' right-hand side in
  Rhs, its own steps through its L and U; then each sparse pivot row's
  right-hand side again (Res and the entries left of the block, as at the
  start) less its entries in the deferred columns times their values, for
  a second pass of L's sparse steps. U's border is thus applied without
  being kept. }
procedure SolveFinish(const F: TSparseLu; const D: TDenseFinish; First: LONGINT;
  RowStart, RowCol: PLongint; Value, Res, Rhs, X: PDouble);
var
  I, K, P, Row, Col: LONGINT;
  Y: DOUBLE;
  Lu, Xd, Ck: PDouble;
begin
  Lu := PDouble(D.Lu);
  Xd := X + D.First;
  for I := 0 to D.M - 1 do
    Xd[I] := Rhs[F.PivotRow[D.First + I]];
  LowerSweep(Lu, D.M, 0, D.M, D.M, Xd);
  for K := D.M - 1 downto 0 do
  begin
    Ck := ColumnOf(Lu, K, D.M);
    Y := Xd[K] / Ck[K];
    Xd[K] := Y;
    if Y <> 0.0 then
      for I := 0 to K - 1 do
        Xd[I] := Xd[I] - Ck[I] * Y;
  end;
  for K := First to D.First - 1 do
  begin
    Row := F.PivotRow[K];
    Y := -Res[Row];
    for P := RowStart[Row] to RowStart[Row + 1] - 1 do
    begin
      Col := RowCol[P];
      if Col < First then
        Y := Y - Value[P] * X[Col]
      else if F.StepAt[Col] >= D.First then
        Y := Y - Value[P] * X[F.StepAt[Col]];
    end;
    Rhs[Row] := Y;
  end;
end;

{ The blocks from B on in a solve, until one with a dense finish: each
  block's right-hand side less what the entries left of it take, then L's
  sparse steps and U's, their values into X by step (which is by column
  but in a dense finish's block). A block with a dense finish stops the
  run after L, for SolveFinish; with Resume the run takes that block B
  again from L's second pass and stops after it. Returns the block it
  stopped at, or the block count. D counts the finishes passed. The loops
  make no call, so that their values stay in registers: this is the
  solver's inner loop, run once or twice a time step over every entry and
  factor, and the arrays are taken through plain pointers for it. }
function SolveSparse(const F: TSparseLu; B: LONGINT; Resume: BOOLEAN; var D: LONGINT;
  const BlockFirst, BlockLast, RowStart, RowInner, RowCol: array of LONGINT;
  const Value, G: array of DOUBLE; var X: array of DOUBLE): LONGINT;
var
  First, Last, Split, K, P: LONGINT;
  Y: DOUBLE;
  LStart, LRow, UStart, URow, PivotRow, RStart, RInner, RCol: PLongint;
  LVal, UVal, Pivot, Val, Rhs, Sol, Res: PDouble;
begin
  LStart := PLongint(F.LStart);
  LRow := PLongint(F.LRow);
  UStart := PLongint(F.UStart);
  URow := PLongint(F.URow);
  PivotRow := PLongint(F.PivotRow);
  LVal := PDouble(F.LVal);
  UVal := PDouble(F.UVal);
  Pivot := PDouble(F.Pivot);
  RStart := @RowStart[0];
  RInner := @RowInner[0];
  RCol := @RowCol[0];
  Val := @Value[0];
  Rhs := PDouble(F.Rhs);
  Sol := @X[0];
  Res := @G[0];
  while B <= High(BlockFirst) do
  begin
    First := BlockFirst[B];
    Last := BlockLast[B];
    if not Resume then
      for K := First to Last do
      begin
        Y := -Res[K];
        for P := RStart[K] to RInner[K] - 1 do
          Y := Y - Val[P] * Sol[RCol[P]];
        Rhs[K] := Y;
      end;
    Split := Last + 1;
    if (D < F.FinishCount) and (F.Finishes[D].Last = Last) then
      Split := F.Finishes[D].First;
    for K := First to Split - 1 do
    begin
      Y := Rhs[PivotRow[K]];
      Sol[K] := Y;
      if Y <> 0.0 then
        for P := LStart[K] to LStart[K + 1] - 1 do
          Rhs[LRow[P]] := Rhs[LRow[P]] - LVal[P] * Y;
    end;
    if (Split <= Last) and not Resume then
      Exit(B);
    for K := Split - 1 downto First do
    begin
      Y := Sol[K] / Pivot[K];
      Sol[K] := Y;
      if Y <> 0.0 then
        for P := UStart[K] to UStart[K + 1] - 1 do
          Sol[URow[P]] := Sol[URow[P]] - UVal[P] * Y;
    end;
    Inc(B);
    if Resume then
    begin
      Inc(D);
      Break;
    end;
  end;
  Result := B;
end;

procedure SparseLuSolve(var F: TSparseLu; const BlockFirst, BlockLast,
  RowStart, RowInner, RowCol: array of LONGINT; const Value, G: array of DOUBLE;
  var X: array of DOUBLE);
var
  B, D, K: LONGINT;
begin
  Assert((Length(X) >= Length(F.X)) and (Length(G) >= Length(F.X)));
  if Length(BlockFirst) = 0 then
    Exit;
  D := 0;
  B := SolveSparse(F, 0, False, D, BlockFirst, BlockLast, RowStart, RowInner, RowCol, Value, G, X);
  while B <= High(BlockFirst) do
  begin
    SolveFinish(F, F.Finishes[D], BlockFirst[B], @RowStart[0], @RowCol[0], @Value[0], @G[0], PDouble(F.Rhs), @X[0]);
    SolveSparse(F, B, True, D, BlockFirst, BlockLast, RowStart, RowInner, RowCol, Value, G, X);
    { The block's values from its steps to their columns. }
    for K := BlockFirst[B] to BlockLast[B] do
      F.DenseX[K - BlockFirst[B]] := X[K];
    for K := BlockFirst[B] to BlockLast[B] do
      X[F.ColAt[K]] := F.DenseX[K - BlockFirst[B]];
    B := SolveSparse(F, B + 1, False, D, BlockFirst, BlockLast, RowStart, RowInner, RowCol, Value, G, X);
  end;
end;

end.
